// @vitest-environment node
// The Access tab against the running double: what it sets is what another
// member then gets, and a refused step shows the server's own words.
import "../testkit/pageInNode";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { docIdOf, ServerClient } from "../server";
import { doubleInstalled, startDouble, type RunningDouble } from "../server/testDouble";
import { connectStoreServices, useApp } from "../store";
import { fakeStoreServices } from "../testkit";
import { AccessPanel } from "./AccessPanel";

let srv: RunningDouble;
let owner: ServerClient;
let guest: ServerClient;
let guestId: string;
let orgId: string;
let vaultId: string;
let docId: string;
const stamp = `${process.pid}-${Date.now()}`;

async function until(test: () => boolean | Promise<boolean>, what: string) {
  for (let i = 0; i < 1000; i++) {
    if (await test()) return;
    await act(() => new Promise((r) => setTimeout(r, 10)));
  }
  throw new Error(`never: ${what}`);
}

const row = (path: string) => document.querySelector<HTMLElement>(`.access-row[data-access-path="${path}"]`);
const badge = (path: string) => row(path)?.querySelector(".access-badge")?.classList[1] ?? null;
const detail = () => document.querySelector<HTMLElement>(".access-detail")!;
const modeButton = (label: string) =>
  within(detail()).getAllByRole("button").find((b) => b.querySelector(".access-mode-label")?.textContent === label)!;
const defaultButton = (label: string) =>
  [...document.querySelectorAll<HTMLButtonElement>(".access-default .access-mode")].find((b) => b.textContent?.startsWith(label))!;
const idle = () => document.querySelector(".access-default .access-mode:disabled") === null;

describe.skipIf(!doubleInstalled)("the Access tab against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    owner = new ServerClient({ baseUrl: srv.url });
    await owner.signUp({ name: "Owner", email: `owner-${stamp}@example.test`, password: "correct horse battery" });
    const org = await owner.createOrganization({ name: "Team", slug: `team-${stamp}` });
    orgId = org.id;
    await owner.setActiveOrganization(orgId);
    vaultId = (await owner.createVault({ name: "Team", organizationId: orgId })).id;
    const folder = await owner.createFolder({ vaultId, name: "Plans", path: "Plans", parentId: null });
    docId = docIdOf(await owner.createNote({ vaultId, relPath: "Plans/Q1.md", title: "Q1", folderId: folder.id }))!;
    guest = new ServerClient({ baseUrl: srv.url });
    await guest.signUp({ name: "Guest", email: `guest-${stamp}@example.test`, password: "correct horse battery" });
    await guest.joinVault(await owner.getJoinCode());
    guestId = (await guest.getSession())!.user.id;

    const services = fakeStoreServices();
    services.api = owner as never;
    services.sync.registry.vaultId = vaultId;
    connectStoreServices(services);
    const me = (await owner.getSession())!.user;
    useApp.setState({
      syncEnabled: true,
      session: { user: { id: me.id, name: me.name, email: me.email, image: null }, activeOrganizationId: orgId },
      members: (await owner.listMembers(orgId)) as never,
    });
    await act(() => useApp.getState().refreshLocks());
  });
  afterAll(async () => {
    cleanup();
    await srv?.stop();
  });

  it("read-only caps the other member; private takes the folder from them and stays in the owner's list to be opened again; a refused step shows the server's message", async () => {
    render(<AccessPanel canManage />);
    await until(() => row("Plans") !== null, "the folder's row");
    fireEvent.click(defaultButton("Shared"));
    await until(() => defaultButton("Shared").className.includes("active") && idle(), "the shared default");
    expect((await guest.resolveAccess("file", docId)).members.find((m) => m.userId === guestId)?.permission).toBe("edit");

    fireEvent.click(row("Plans")!);
    await until(() => detail().querySelector(".access-mode.active") !== null, "the folder's mode");
    expect(detail().querySelector(".access-mode.active")?.textContent).toContain("Shared");

    srv.faults.status("/api/shares", 503, { method: "POST", times: 1, body: { message: "Shares are paused" } });
    fireEvent.click(modeButton("Read-only"));
    await until(() => screen.queryByRole("alert") !== null && idle(), "the error line");
    expect(screen.getByRole("alert").textContent).toBe("Shares are paused");

    fireEvent.click(modeButton("Read-only"));
    await until(() => row("Plans")!.querySelector(".access-badge.ro") !== null && idle(), "the read-only badge");
    expect(screen.queryByRole("alert")).toBeNull();
    expect(useApp.getState().locks.length).toBe(1);
    expect((await guest.syncToken(docId)).readOnly).toBe(true);
    expect((await guest.listAccessTree(vaultId)).folders.map((f) => f.path)).toEqual(["Plans"]);

    // The owner keeps the private folder in the list, so it can be opened again from here.
    fireEvent.click(modeButton("Private"));
    await until(() => badge("Plans") === "priv" && idle(), "the private badge");
    expect(detail().querySelector(".access-mode.active")?.textContent).toContain("Private");
    expect((await guest.listAccessTree(vaultId)).notes).toEqual([]);
    expect(useApp.getState().denies.length).toBe(1);

    fireEvent.click(modeButton("Shared"));
    await until(() => badge("Plans") === "open" && idle(), "the folder open again");
    expect(detail().querySelector(".access-mode.active")?.textContent).toContain("Shared");
    expect(useApp.getState().denies).toEqual([]);
    expect((await guest.listAccessTree(vaultId)).notes.map((n) => n.relPath)).toEqual(["Plans/Q1.md"]);
    expect((await guest.syncToken(docId)).readOnly).toBe(false);
  });

  it("a change that fails part way leaves a private folder private: the create refused, or a removal refused after it", async () => {
    cleanup();
    render(<AccessPanel canManage />);
    await until(() => row("Plans") !== null && idle(), "the folder's row");
    fireEvent.click(row("Plans")!);
    await until(() => detail().querySelector(".access-mode.active") !== null, "the folder's mode");
    fireEvent.click(modeButton("Private"));
    await until(() => badge("Plans") === "priv" && idle(), "the private badge");
    expect((await guest.listAccessTree(vaultId)).notes).toEqual([]);

    srv.faults.status("/api/shares", 503, { method: "POST", times: 1, body: { message: "Shares are paused" } });
    fireEvent.click(modeButton("Shared"));
    await until(() => screen.queryByRole("alert") !== null && idle(), "the error line");
    expect(screen.getByRole("alert").textContent).toBe("Shares are paused");
    expect((await guest.listAccessTree(vaultId)).notes).toEqual([]);
    expect(badge("Plans")).toBe("priv");

    srv.faults.status("/api/shares/*", 503, { method: "DELETE", times: 1, body: { message: "Shares are paused" } });
    fireEvent.click(modeButton("Shared"));
    await until(() => screen.queryByRole("alert")?.textContent?.includes("put back") === true && idle(), "the put-back line");
    expect((await guest.listAccessTree(vaultId)).notes).toEqual([]);
    expect((await owner.listShares("folder", (await owner.listAccessTree(vaultId)).folders[0]!.id)).map((s) => s.permission)).toEqual(["denied"]);
    expect(badge("Plans")).toBe("priv");
  });
});
