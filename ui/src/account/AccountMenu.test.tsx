import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { connectStoreServices, initialFields, useApp } from "../store";
import { fakeStoreServices, installFakeCore, settle, type FakeCore } from "../testkit";
import { AccountMenu } from "./AccountMenu";
import { INVITATION_POLL_MS } from "./InvitationInbox";
import { ProfileTab } from "./ProfileTab";

const USER = { id: "u1", name: "Ana", email: "ana@example.com", image: null };
const fresh = useApp.getState();
let core: FakeCore | undefined;

// signed-in menus read the user's invitations: from a fake, never the network
beforeEach(() => connectStoreServices(fakeStoreServices()));

afterEach(() => {
  cleanup();
  core?.uninstall();
  localStorage.clear();
  act(() => useApp.setState({ ...fresh, ...initialFields("") }, true));
});

const recent = (...names: string[]) => names.map((n, i) => ({ path: `/home/me/${n}`, name: n, openedAt: i }));

async function renderMenu(handlers: Record<string, unknown>) {
  core = installFakeCore({ get_recent_vaults: [], peek_vault_config: null, ...handlers } as never);
  render(<AccountMenu />);
  await act(() => settle());
}
const bar = () => document.querySelector(".identity-bar") as HTMLButtonElement;
const openPopover = () => act(() => fireEvent.click(bar()));

describe("AccountMenu", () => {
  it("signed out with a folder an earlier run synced reads as a synced vault", async () => {
    act(() => useApp.setState({ authStatus: "signed-out", vault: { path: "/home/me/team", name: "team", epoch: 1 } }));
    await renderMenu({ peek_vault_config: JSON.stringify({ organizationId: "o1" }) });
    expect(bar().title).toBe("team · Synced vault, signed out");
    expect(bar().textContent).toContain("Synced · signed out");
    openPopover();
    expect(screen.getByRole("menuitem", { name: /Sign in/ })).toBeTruthy();
    // no remote rows follow while signed out, so no heading stands over the local ones
    expect(screen.queryByText("Remote vaults")).toBeNull();
    expect(screen.queryByRole("menuitem", { name: /Sign out/ })).toBeNull();
    // the connection and About stay reachable without an account
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: "Account settings" })));
    expect(document.querySelector(".settings-title")?.textContent).toBe("Connection");
  });

  it("signed in with sync off and no organisation shows the light as local only", async () => {
    act(() => useApp.setState({ authStatus: "signed-in", session: { user: USER, activeOrganizationId: null } }));
    await renderMenu({});
    const light = document.querySelector(".presence-light")!;
    expect(light.className).toBe("presence-light offline");
    expect(light.getAttribute("aria-label")).toBe("Local only");
    expect(bar().title).toBe("Ana · Local only");
  });

  it("with three organisations and two local vaults shows two rows of each", async () => {
    act(() =>
      useApp.setState({
        authStatus: "signed-in",
        session: { user: USER, activeOrganizationId: "o3" },
        organizations: [{ id: "o1", name: "One" }, { id: "o2", name: "Two" }, { id: "o3", name: "Three" }],
      }),
    );
    await renderMenu({ get_recent_vaults: recent("alpha", "beta") });
    openPopover();
    const rows = screen.getAllByRole("menuitemradio").map((r) => r.textContent);
    expect(rows).toEqual(["TThreeRemote", "OOneRemote", "Aalpha" + "Local", "Bbeta" + "Local"]);
    expect(screen.getByText("Remote vaults")).toBeTruthy();
  });

  it("sends a join code typed in lower case upper-cased", async () => {
    const joinVault = vi.fn(async () => {});
    act(() => useApp.setState({ authStatus: "signed-in", session: { user: USER, activeOrganizationId: null }, joinVault }));
    await renderMenu({});
    openPopover();
    act(() => fireEvent.click(screen.getByRole("menuitem", { name: /Join with code/ })));
    const field = screen.getByPlaceholderText("Join code, e.g. K7MPX2RA") as HTMLInputElement;
    act(() => fireEvent.change(field, { target: { value: "k7mpx2ra" } }));
    expect(field.value).toBe("K7MPX2RA");
    await act(async () => fireEvent.keyDown(field, { key: "Enter" }));
    expect(joinVault).toHaveBeenCalledWith("K7MPX2RA");
    expect(document.querySelector(".account-popover")).toBeNull();
  });

  it("removing the open local vault from the list closes it and reloads the list", async () => {
    act(() => useApp.setState({ authStatus: "signed-out", vault: { path: "/home/me/alpha", name: "alpha", epoch: 1 } }));
    let listed = recent("alpha", "beta");
    await renderMenu({
      get_recent_vaults: () => listed,
      remove_recent_vault: (args: { path: string }) => void (listed = listed.filter((v) => v.path !== args.path)),
      clear_last_vault: null,
    });
    openPopover();
    act(() => fireEvent.click(screen.getByRole("button", { name: "Actions for alpha" })));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Remove from list" })));
    await act(() => settle());
    expect(useApp.getState().vault).toBeNull();
    expect(screen.getAllByRole("menuitemradio").map((r) => r.textContent)).toEqual(["BbetaLocal"]);
  });
});

describe("ProfileTab", () => {
  const withUser = (image: string | null) =>
    act(() => useApp.setState({ authStatus: "signed-in", session: { user: { ...USER, image }, activeOrganizationId: null } }));

  it("sends a cleared picture as null", async () => {
    const updateProfile = vi.fn(async () => {});
    withUser("https://x/p.jpg");
    act(() => useApp.setState({ updateProfile }));
    render(<ProfileTab />);
    const save = screen.getByRole("button", { name: "Save changes" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    act(() => fireEvent.change(screen.getByPlaceholderText("https://…/photo.jpg"), { target: { value: "  " } }));
    await act(async () => fireEvent.click(save));
    expect(updateProfile).toHaveBeenCalledWith({ name: "Ana", image: null });
    expect(screen.getByText("Saved.")).toBeTruthy();
  });

  it("refuses a blank name without sending anything", async () => {
    const updateProfile = vi.fn(async () => {});
    withUser(null);
    act(() => useApp.setState({ updateProfile }));
    render(<ProfileTab />);
    act(() => fireEvent.change(screen.getByPlaceholderText("Your name"), { target: { value: "   " } }));
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "Save changes" })));
    expect(updateProfile).not.toHaveBeenCalled();
    expect(screen.getByText("Name can't be empty.")).toBeTruthy();
  });
});

describe("invitations while signed in", () => {
  it("one sent while the program runs shows on the next poll with its team and inviter; Decline turns it down", async () => {
    vi.useFakeTimers();
    try {
      const services = fakeStoreServices();
      connectStoreServices(services);
      let sent: Record<string, unknown>[] = [];
      services.server.answer("listUserInvitations", () => sent);
      services.server.answer("rejectInvitation", () => undefined);
      act(() => useApp.setState({ authStatus: "signed-in", session: { user: USER, activeOrganizationId: null } }));
      await renderMenu({});
      openPopover();
      await act(() => vi.advanceTimersByTimeAsync(10));
      expect(screen.queryByText("You're invited")).toBeNull();

      sent = [{ id: "i1", organizationId: "o9", organizationName: "Design", inviterName: "Bob", role: "member", status: "pending" }];
      await act(() => vi.advanceTimersByTimeAsync(INVITATION_POLL_MS));
      expect(screen.getByText("Vault invitation · member")).toBeTruthy();
      expect(screen.getByText("Design · invited by Bob")).toBeTruthy();
      expect(document.querySelector(".identity-alert")).not.toBeNull();

      fireEvent.click(screen.getByRole("button", { name: "Decline" }));
      await act(() => vi.advanceTimersByTimeAsync(10));
      expect(services.server.callsOf("rejectInvitation")).toEqual([["i1"]]);
      expect(screen.queryByText("You're invited")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
