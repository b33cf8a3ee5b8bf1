// @vitest-environment node
// The Members and Vaults tabs over the program's store and a real server
// client, against the double: what the screens do is what the server holds.
// The double is loaded as Node loads it, before the page's DOM is put in
// place for the screens (which are loaded after it); the clients use Node's
// own fetch, as the program's web view is an origin the double admits.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { SessionService } from "../store";
import { ServerClient } from "../server/ServerClient";
import { doubleInstalled, startDouble, type RunningDouble } from "../server/testDouble";
import type { FakeCore } from "../testkit";

type Rtl = typeof import("@testing-library/react");
let rtl: Rtl;
let app: typeof import("../store");
let kit: typeof import("../testkit");
let screens: typeof import("./screenKit");
let MembersTab: typeof import("./MembersTab").MembersTab;
let VaultsTab: typeof import("./VaultsTab").VaultsTab;
let nodeFetch: typeof fetch;
const PASSWORD = "correct horse battery";
const props = { isSynced: true, canManage: true, activeOrgName: "Team", onClose() {}, onRequestSignIn() {} };

let srv: RunningDouble;
let owner: ServerClient;
let guest: ServerClient;
let ownerId: string;
let guestId: string;
let teamId: string;
let core: FakeCore | undefined;

// The store's session service over one client of the double.
const sessionOf = (client: ServerClient) =>
  ({
    getServerUrl: () => srv.url,
    init: () => client.getSession(),
    currentSession: () => client.getSession(),
  }) as unknown as SessionService;

async function as(client: ServerClient, activeOrgId: string | null, folders: Record<string, unknown> = {}) {
  const { vaultCommands } = await import("../store/accountTestKit");
  core = kit.installFakeCore(vaultCommands({ "plugin:clipboard-manager|write_text": null, ...folders } as never));
  app.connectStoreServices({ api: client, session: sessionOf(client), sync: kit.fakeSyncManager(), serverAddress: () => srv.url });
  const session = (await client.getSession())!;
  const orgs = await client.listOrganizations();
  screens.signIn({
    user: { id: session.user.id, name: session.user.name ?? "", email: session.user.email ?? "" },
    orgs,
    activeOrgId,
    syncEnabled: activeOrgId !== null,
  });
  rtl.act(() => app.useApp.setState({ serverUrl: srv.url }));
}

const rowOf = (css: string, name: string) =>
  [...document.querySelectorAll(css)].find((r) => r.textContent?.includes(name)) as HTMLElement | undefined;

// loading the screens after the DOM is slow on a busy machine
describe.skipIf(!doubleInstalled)("the team tabs against the double", { timeout: 30_000 }, () => {
  beforeAll(async () => {
    srv = await startDouble();
    nodeFetch = globalThis.fetch.bind(globalThis);
    await import("../testkit/pageInNode");
    rtl = await import("@testing-library/react");
    app = await import("../store");
    kit = await import("../testkit");
    screens = await import("./screenKit");
    ({ MembersTab } = await import("./MembersTab"));
    ({ VaultsTab } = await import("./VaultsTab"));
    owner = new ServerClient({ baseUrl: srv.url, fetchImpl: nodeFetch });
    guest = new ServerClient({ baseUrl: srv.url, fetchImpl: nodeFetch });
    ownerId = (await owner.signUp({ name: "Olga", email: "olga@example.test", password: PASSWORD })).user.id;
    guestId = (await guest.signUp({ name: "Gil", email: "gil@example.test", password: PASSWORD })).user.id;
    teamId = (await owner.createOrganization({ name: "Team", slug: "team" })).id;
    await owner.setActiveOrganization(teamId);
  }, 60_000);
  afterEach(() => {
    rtl.cleanup();
    screens.resetScreen(core);
    core = undefined;
    srv.faults.clear();
  });
  afterAll(async () => {
    await srv?.stop();
  });

  it("an owner reads the join code, invites, changes a role and removes a member", async () => {
    await as(owner, teamId);
    rtl.render(<MembersTab {...props} />);
    const code = [...srv.state.orgs.values()].find((o: { id: string }) => o.id === teamId).joinCode as string;
    await rtl.waitFor(() => expect(rtl.screen.getByText(code)).toBeTruthy());
    await rtl.waitFor(() => expect(rtl.screen.getByText("In this vault (1)")).toBeTruthy());
    expect(rowOf(".member-row", "Olga")?.textContent).toContain("Olga (you)owner");

    // the server's own refusal, verbatim
    srv.faults.status("/api/auth/organization/invite-member", 422, { body: { message: "Invitations are paused" } });
    const field = rtl.screen.getByRole("textbox", { name: "E-mail address" }) as HTMLInputElement;
    rtl.fireEvent.change(field, { target: { value: "pat@example.test" } });
    await rtl.act(async () => rtl.fireEvent.submit(field.form!));
    await rtl.waitFor(() => expect(document.querySelector(".invite-error")?.textContent).toBe("Invitations are paused"));
    srv.faults.clear();
    await rtl.act(async () => rtl.fireEvent.submit(field.form!));
    await rtl.waitFor(() => expect(rowOf(".invited .member-row", "pat@example.test")?.textContent).toContain("member · pending"));
    expect((await owner.listInvitations(teamId)).map((i) => i.email)).toEqual(["pat@example.test"]);

    // a teammate joins with the code; the next read of the list shows them
    await guest.joinVault(code);
    await rtl.act(() => app.useApp.getState().refreshVault());
    await rtl.waitFor(() => expect(rtl.screen.getByText("In this vault (2)")).toBeTruthy());
    rtl.fireEvent.click(rtl.screen.getByRole("button", { name: "Change role of Gil" }));
    await rtl.act(async () => rtl.fireEvent.click(rtl.screen.getByRole("menuitemradio", { name: /admin/ })));
    await rtl.waitFor(async () => expect((await owner.listMembers(teamId)).find((m) => m.userId === guestId)?.role).toBe("admin"));
    await rtl.waitFor(() => expect(rowOf(".member-row", "Gil")?.querySelector(".member-role")?.textContent).toContain("admin"));

    rtl.fireEvent.click(rtl.within(rowOf(".member-row", "Gil")!).getByRole("button", { name: "Remove" }));
    await rtl.act(async () => rtl.fireEvent.click(rtl.within(rowOf(".member-row", "Gil")!).getByRole("button", { name: "Confirm" })));
    await rtl.waitFor(() => expect(rtl.screen.getByText("In this vault (1)")).toBeTruthy());
    expect((await owner.listMembers(teamId)).map((m) => m.userId)).toEqual([ownerId]);
  });

  it("an admin is refused by the server where the tab offers nothing, and sees no picker on the owner", async () => {
    await guest.joinVault([...srv.state.orgs.values()].find((o: { id: string }) => o.id === teamId).joinCode);
    await owner.updateMemberRole(teamId, guestId, "admin");
    await guest.setActiveOrganization(teamId);
    await as(guest, teamId);
    rtl.render(<MembersTab {...props} />);
    await rtl.waitFor(() => expect(rtl.screen.getByText("In this vault (2)")).toBeTruthy());
    expect(rtl.within(rowOf(".member-row", "Olga")!).queryByRole("button")).toBeNull();
    // the rule the tab follows is the server's: the same change straight to it is refused
    await expect(guest.updateMemberRole(teamId, ownerId, "member")).rejects.toMatchObject({ status: 403 });
    await owner.removeMember(teamId, guestId);
  });

  it("the Vaults tab deletes another vault for everyone and joins one with its code", async () => {
    await owner.createOrganization({ name: "Spare", slug: "spare" });
    const joinable = await owner.createOrganization({ name: "Garden", slug: "garden" });
    await owner.setActiveOrganization(joinable.id);
    const gardenCode = await owner.getJoinCode();
    await owner.setActiveOrganization(teamId);

    await as(owner, teamId);
    rtl.render(<VaultsTab {...props} />);
    await rtl.act(() => kit.settle());
    expect(rtl.screen.getByText("In this account (3)")).toBeTruthy();
    const spareRow = () => rowOf(".vault-item", "Spare");
    rtl.fireEvent.click(rtl.within(spareRow()!).getByRole("button", { name: "Delete" }));
    await rtl.act(async () => rtl.fireEvent.click(rtl.within(spareRow()!).getByRole("button", { name: "Delete" })));
    await rtl.waitFor(() => expect(spareRow()).toBeUndefined());
    expect((await owner.listOrganizations()).map((o) => o.name).sort()).toEqual(["Garden", "Team"]);
    rtl.cleanup();
    screens.resetScreen(core);

    // the guest joins Garden by its code and lands in it, in a new folder under the vaults root
    await as(guest, null, { get_vaults_root: "/vaults", folder_exists: false, create_dir: null });
    rtl.render(<VaultsTab {...props} />);
    await rtl.act(() => kit.settle());
    rtl.fireEvent.click(rtl.screen.getByRole("button", { name: "# Join with code" }));
    const field = rtl.screen.getByPlaceholderText("Join code, e.g. K7MPX2RA");
    rtl.fireEvent.change(field, { target: { value: gardenCode.toLowerCase() } });
    await rtl.act(async () => rtl.fireEvent.keyDown(field, { key: "Enter" }));
    // the join ends once the vault's new folder is open and bound
    await rtl.waitFor(() => expect(rtl.screen.queryByPlaceholderText("Join code, e.g. K7MPX2RA")).toBeNull(), { timeout: 5000 });
    expect(document.querySelector(".join-error")).toBeNull();
    expect(app.useApp.getState().session?.activeOrganizationId).toBe(joinable.id);
    expect(app.useApp.getState().vault?.path).toBe("/vaults/garden");
    expect(JSON.parse(localStorage.getItem("context.orgVaults")!)).toEqual({ [joinable.id]: "/vaults/garden" });
    expect((await owner.listMembers(joinable.id)).some((m) => m.userId === guestId)).toBe(true);
    expect(rtl.screen.getByText("In this account (1)")).toBeTruthy();
    expect(rowOf(".vault-item", "Garden")?.textContent).toContain("Current");
  });
});
