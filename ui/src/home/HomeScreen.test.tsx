import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setJoiningWithCode, isJoiningWithCode, takeRequestedOrgId, useApp } from "../store";
import { preferReducedMotion } from "../shell/testing";
import { installFakeCore, type FakeCore, type Handler } from "../testkit";
import { HomeScreen } from "./HomeScreen";

const dialogs: Array<{ initialMode?: string; onClose: () => void; onSignedIn?: () => void }> = [];
vi.mock("../auth/SignInDialog", () => ({
  SignInDialog: (props: { initialMode?: string; onClose: () => void; onSignedIn?: () => void }) => {
    dialogs.push(props);
    return <div className="auth-dialog-stub">{props.initialMode}</div>;
  },
}));
preferReducedMotion();

const pristine = useApp.getState();
const NOW = 1_800_000_000_000;
let core: FakeCore;

const rv = (name: string, minutesAgo = 5) => ({ path: `/home/ann/Vaults/${name}`, name, openedAt: NOW - minutesAgo * 60_000 });

function renderHome(handlers: Record<string, Handler> = {}) {
  core = installFakeCore({ get_recent_vaults: [], peek_vault_config: null, ...handlers });
  return render(<HomeScreen />);
}

const cardNames = () => [...document.querySelectorAll(".recent-list .recent-name")].map((n) => n.textContent);
const card = (name: string) => screen.getByText(name).closest(".recent-card") as HTMLElement;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  useApp.setState(pristine, true);
  useApp.setState({ authStatus: "signed-out", serverUrl: "https://team.example" });
  localStorage.clear();
  dialogs.length = 0;
  takeRequestedOrgId();
  setJoiningWithCode(false);
});
afterEach(() => {
  cleanup();
  core?.uninstall();
  vi.useRealTimers();
});

describe("the vault list", () => {
  it("with no vault at all shows neither list nor heading, but the hints", async () => {
    renderHome();
    await waitFor(() => expect(core.callsOf("get_recent_vaults")).toHaveLength(1));
    expect(screen.queryByText("Recent vaults")).toBeNull();
    expect(document.querySelector(".hint")?.textContent).toBe("A vault is any folder of .md files.");
    expect(document.querySelector(".picker-signin")?.textContent).toBe("Have an account? Sign in to sync and collaborate.");
  });

  it("shows exactly 3 cards without a Show all button", async () => {
    renderHome({ get_recent_vaults: [rv("a"), rv("b"), rv("c")] });
    await screen.findByText("Recent vaults");
    expect(cardNames()).toEqual(["a", "b", "c"]);
    expect(screen.queryByText(/Show all/)).toBeNull();
  });

  it("with 4 cards shows 3 and Show all (4), which lists them by kind", async () => {
    localStorage.setItem("context.knownVaults:https://team.example", JSON.stringify([{ id: "o1", name: "Team" }]));
    renderHome({ get_recent_vaults: [rv("a"), rv("b"), rv("c")] });
    await screen.findByText("Team");
    // the team's card can show before the answer with the recent folders
    await waitFor(() => expect(cardNames()).toEqual(["Team", "a", "b"]));
    fireEvent.click(screen.getByRole("button", { name: "Show all (4)" }));
    const dialog = screen.getByRole("dialog", { name: "All vaults" });
    expect(within(dialog).getByRole("heading", { level: 2 }).textContent).toBe("All vaults (4)");
    const sections = [...dialog.querySelectorAll("section")].map((s) => [
      s.querySelector(".vault-list-section")!.textContent,
      [...s.querySelectorAll(".recent-name")].map((n) => n.textContent),
    ]);
    expect(sections).toEqual([
      ["Synced vaults", ["Team"]],
      ["On this device only", ["a", "b", "c"]],
    ]);
  });

  it("a recent folder stamped for a remote vault is listed once, as the remote card", async () => {
    useApp.setState({ authStatus: "signed-in", organizations: [{ id: "o1", name: "Design" }] });
    renderHome({
      get_recent_vaults: [rv("design"), rv("notes")],
      peek_vault_config: ({ path }: Record<string, unknown>) => (path === "/home/ann/Vaults/design" ? '{"organizationId":"o1"}' : null),
    });
    await screen.findByText("Design");
    await waitFor(() => expect(cardNames()).toEqual(["Design", "notes"]));
    expect(card("Design").querySelector(".ws-badge")?.textContent).toBe("Synced");
    expect(card("Design").querySelector(".recent-path")?.textContent).toBe("~/Vaults/design");
    expect(card("Design").classList.contains("removable")).toBe(false);
    expect(card("notes").querySelector(".recent-meta")?.textContent).toBe("5m agoLocal");
    expect(card("notes").querySelector(".recent-remove")?.getAttribute("aria-label")).toBe("Remove notes from recents");
  });

  it("removing a card drops it at once, even when the core fails", async () => {
    renderHome({ get_recent_vaults: [rv("a"), rv("b")], remove_recent_vault: () => Promise.reject("settings not writable") });
    await screen.findByText("a");
    fireEvent.click(screen.getByRole("button", { name: "Remove a from recents" }));
    expect(cardNames()).toEqual(["b"]);
    expect(core.callsOf("remove_recent_vault")[0].args).toEqual({ path: "/home/ann/Vaults/a" });
  });
});

describe("opening a card", () => {
  const stampedO7 = { get_recent_vaults: [rv("ops")], peek_vault_config: '{"organizationId":"o7"}' };

  it("a plain local card opens as a local vault", async () => {
    const openLocalVault = vi.fn(async () => {});
    useApp.setState({ openLocalVault });
    renderHome({ get_recent_vaults: [rv("a")] });
    fireEvent.click(await screen.findByText("a"));
    expect(openLocalVault).toHaveBeenCalledWith("/home/ann/Vaults/a");
  });

  it("signed out, a stamped card reads Synced and asks for a sign-in for its organisation", async () => {
    const openLocalVault = vi.fn(async () => {});
    useApp.setState({ openLocalVault });
    renderHome(stampedO7);
    await waitFor(() => expect(card("ops").querySelector(".ws-badge")?.textContent).toBe("Synced"));
    expect(card("ops").querySelector(".recent-path")?.textContent).toBe("~/Vaults/ops · sign in to open");
    fireEvent.click(screen.getByText("ops"));
    await screen.findByText("sign-in");
    expect(openLocalVault).not.toHaveBeenCalled();
    expect(takeRequestedOrgId()).toBe("o7");
  });

  it("signed in as another account: names the vault, signs out and asks for the other account", async () => {
    const signOut = vi.fn(async () => useApp.setState({ authStatus: "signed-out", organizations: [] }));
    useApp.setState({ authStatus: "signed-in", organizations: [{ id: "o1", name: "Design" }], signOut } as never);
    renderHome(stampedO7);
    await waitFor(() => expect(card("ops").querySelector(".ws-badge")?.textContent).toBe("Synced"));
    fireEvent.click(screen.getByText("ops"));
    await screen.findByText("sign-in");
    expect(signOut).toHaveBeenCalledTimes(1);
    expect(document.querySelector(".vault-actions .error")?.textContent).toBe(
      '"ops" was synced under a different account. Sign in with that account to open it.',
    );
    expect(takeRequestedOrgId()).toBe("o7");
  });

  it("signed in to the card's organisation: switches to it; a failure is shown", async () => {
    const setActiveOrganization = vi.fn(async () => {
      throw new Error("server unreachable");
    });
    useApp.setState({ authStatus: "signed-in", organizations: [{ id: "o7", name: "Ops" }], setActiveOrganization });
    renderHome();
    fireEvent.click(await screen.findByText("Ops"));
    await screen.findByText("server unreachable");
    expect(setActiveOrganization).toHaveBeenCalledWith("o7");
  });

  it("closing the sign-in dialog opened for a card forgets the requested organisation", async () => {
    renderHome(stampedO7);
    await waitFor(() => expect(card("ops").querySelector(".ws-badge")?.textContent).toBe("Synced"));
    fireEvent.click(screen.getByText("ops"));
    await screen.findByText("sign-in");
    act(() => dialogs.at(-1)!.onClose());
    expect(takeRequestedOrgId()).toBeNull();
  });
});

describe("the actions", () => {
  it("New vault: a blank name keeps Create vault disabled; the core's refusal is shown", async () => {
    const adoptOpenedVault = vi.fn(async () => {});
    useApp.setState({ adoptOpenedVault });
    renderHome({ get_vaults_root: "/home/ann/Vaults", create_vault: () => Promise.reject("invalid vault name") });
    fireEvent.click(await screen.findByRole("button", { name: "New vault" }));
    const input = await screen.findByPlaceholderText("Untitled Vault");
    expect(document.querySelector(".new-vault-loc")?.textContent).toBe("in ~/Vaults");
    const create = screen.getByRole("button", { name: "Create vault" }) as HTMLButtonElement;
    fireEvent.change(input, { target: { value: "   " } });
    expect(create.disabled).toBe(true);
    fireEvent.submit(input.closest("form")!);
    expect(core.callsOf("create_vault")).toHaveLength(0);
    fireEvent.change(input, { target: { value: " a/b " } });
    expect(create.disabled).toBe(false);
    fireEvent.click(create);
    await screen.findByText("invalid vault name");
    expect(core.callsOf("create_vault")[0].args).toEqual({ parent: "/home/ann/Vaults", name: "a/b" });
    expect(adoptOpenedVault).not.toHaveBeenCalled();
  });

  it("New vault creates the vault and adopts it seeded", async () => {
    const info = { path: "/home/ann/Vaults/Ideas", name: "Ideas", epoch: 4 };
    const adoptOpenedVault = vi.fn(async () => {});
    useApp.setState({ adoptOpenedVault });
    renderHome({ get_vaults_root: "/home/ann/Vaults", create_vault: info });
    fireEvent.click(await screen.findByRole("button", { name: "New vault" }));
    fireEvent.change(await screen.findByPlaceholderText("Untitled Vault"), { target: { value: "Ideas" } });
    fireEvent.click(screen.getByRole("button", { name: "Create vault" }));
    await waitFor(() => expect(adoptOpenedVault).toHaveBeenCalledWith(info, { seed: true }));
  });

  it("Escape closes the naming form and clears the name", async () => {
    renderHome({ get_vaults_root: "/home/ann/Vaults" });
    fireEvent.click(await screen.findByRole("button", { name: "New vault" }));
    const input = await screen.findByPlaceholderText("Untitled Vault");
    fireEvent.change(input, { target: { value: "Half" } });
    fireEvent.keyDown(input, { key: "Escape" });
    fireEvent.click(await screen.findByRole("button", { name: "New vault" }));
    expect(((await screen.findByPlaceholderText("Untitled Vault")) as HTMLInputElement).value).toBe("");
  });

  it("while busy every button is disabled, the remove × and Show all included", async () => {
    renderHome({ get_recent_vaults: [rv("a"), rv("b"), rv("c"), rv("d")] });
    await screen.findByRole("button", { name: "Show all (4)" });
    fireEvent.click(screen.getByRole("button", { name: "Open existing" }));
    await core.nextAfterSettle("pick_vault");
    const enabled = [...document.querySelectorAll<HTMLButtonElement>(".vault-picker button")]
      .filter((b) => !b.disabled)
      .map((b) => b.getAttribute("aria-label") ?? b.textContent);
    expect(enabled).toEqual([]);
    expect(screen.getAllByRole("button", { name: /^Remove . from recents$/ })).toHaveLength(3);
    await act(async () => core.next("pick_vault").resolve(null));
    expect((screen.getByRole("button", { name: "Show all (4)" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it("Open existing: a cancelled dialog changes nothing; a picked folder opens as a local vault", async () => {
    const adoptOpenedVault = vi.fn(async () => {});
    useApp.setState({ adoptOpenedVault });
    renderHome({ pick_vault: null });
    fireEvent.click(await screen.findByRole("button", { name: "Open existing" }));
    await waitFor(() => expect(screen.getByRole("button", { name: "Open existing" })).toBeTruthy());
    expect(adoptOpenedVault).not.toHaveBeenCalled();
    expect(document.querySelector(".vault-actions .error")).toBeNull();
    const info = { path: "/x", name: "x", epoch: 9 };
    core.handle("pick_vault", info);
    fireEvent.click(screen.getByRole("button", { name: "Open existing" }));
    await waitFor(() => expect(adoptOpenedVault).toHaveBeenCalledWith(info));
  });

  it("Join a team while signed out asks for a sign-up, then shows the join form; the code is upper-cased", async () => {
    const joinVault = vi.fn(async () => {
      throw new Error("That join code isn't valid");
    });
    useApp.setState({ joinVault } as never);
    renderHome();
    fireEvent.click(await screen.findByRole("button", { name: "Join a team" }));
    expect(isJoiningWithCode()).toBe(true);
    await screen.findByText("sign-up");
    act(() => {
      useApp.setState({ authStatus: "signed-in" });
      dialogs.at(-1)!.onSignedIn!();
    });
    const input = await screen.findByPlaceholderText("K7QX2M9P");
    fireEvent.change(input, { target: { value: "ab12cd34 " } });
    expect((input as HTMLInputElement).value).toBe("AB12CD34 ");
    fireEvent.click(screen.getByRole("button", { name: "Join team" }));
    await screen.findByText("That join code isn't valid");
    expect(joinVault).toHaveBeenCalledWith("AB12CD34");
    expect(document.querySelector(".join-error")).not.toBeNull();
  });

  it("cancelling a join with no organisation lands; leaving the screen clears the flag", async () => {
    const landAfterAuth = vi.fn(async () => {});
    useApp.setState({ authStatus: "signed-in", landAfterAuth } as never);
    const view = renderHome();
    fireEvent.click(await screen.findByRole("button", { name: "Join a team" }));
    fireEvent.click(await screen.findByRole("button", { name: "Cancel" }));
    expect(isJoiningWithCode()).toBe(false);
    expect(landAfterAuth).toHaveBeenCalledTimes(1);
    fireEvent.click(await screen.findByRole("button", { name: "Join a team" }));
    expect(isJoiningWithCode()).toBe(true);
    view.unmount();
    expect(isJoiningWithCode()).toBe(false);
  });

  it("with reduced motion the background is not drawn and the first face is there at once", async () => {
    renderHome();
    await waitFor(() => expect(core.callsOf("get_recent_vaults")).toHaveLength(1));
    expect(document.querySelector(".aurora")).toBeNull();
    expect(document.querySelector(".vault-primary-actions")?.className).toBe("vault-primary-actions");
  });

  it("while the landing opens a vault only its status shows", async () => {
    useApp.setState({ landingVault: true });
    renderHome({ get_recent_vaults: [rv("a")] });
    await screen.findByText("Opening your vault…");
    expect(screen.queryByRole("button", { name: "New vault" })).toBeNull();
    expect(screen.queryByText("Recent vaults")).toBeNull();
  });
});
