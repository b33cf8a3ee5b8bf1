import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../server";
import { registerShellSlot } from "../shell/slots";
import type { SyncBadgeProps } from "../shell/slots";
import { useApp } from "../store";
import { settle, type FakeCore } from "../testkit";
import { member, resetScreen, screenWithFakes, signIn } from "./screenKit";
import "./registerVaultSettings";
import { VaultSettingsPage } from "./VaultSettingsPage";

const ORGS = [{ id: "o1", name: "Team" }];
const VAULT = { path: "/vaults/team", name: "team", epoch: 4 };

let core: FakeCore | undefined;
afterEach(() => {
  cleanup();
  resetScreen(core);
  core = undefined;
  registerShellSlot("SyncBadge", undefined);
});

async function openGeneral(role: string, rootFrozen = false, onClose = () => {}) {
  const fakes = screenWithFakes();
  core = fakes.core;
  fakes.services.sync.registry.vaultId = "sv1";
  signIn({ user: { id: "me", name: "Ada", email: "ada@example.test" }, orgs: ORGS, activeOrgId: "o1", members: [member("me", "Ada", role)], vault: VAULT, syncEnabled: true });
  act(() => useApp.setState({ rootFrozen, serverUrl: "https://team.example", syncStatus: "synced" }));
  render(<VaultSettingsPage onClose={onClose} onRequestSignIn={() => {}} />);
  await act(() => settle());
  return fakes;
}
const freeze = () => screen.getByRole("checkbox", { name: "Freeze vault root" }) as HTMLInputElement;

describe("General for a synced vault", () => {
  it("says the vault syncs, shows the sync badge, the server and the folder, and lists the team tabs", async () => {
    const seen: SyncBadgeProps[] = [];
    registerShellSlot("SyncBadge", (p: SyncBadgeProps) => {
      seen.push(p);
      return <span className="badge-stand-in">{p.status}</span>;
    });
    await openGeneral("member");
    const content = document.querySelector(".settings-content") as HTMLElement;
    expect(within(content).getByText(/^This vault syncs to your team\./)).toBeTruthy();
    expect(content.querySelector(".sync-row .badge-stand-in")?.textContent).toBe("synced");
    expect(seen.at(-1)).toMatchObject({ status: "synced", enabled: true });
    expect(within(content).getByText("https://team.example")).toBeTruthy();
    expect(within(content).getByText("/vaults/team")).toBeTruthy();
    expect(within(content).queryByText("Turn on sync & sharing")).toBeNull();
    const tabs = [...document.querySelectorAll('[aria-label="Vault sections"] [role="menuitem"]')].map((t) => t.textContent);
    expect(tabs.slice(0, 3)).toEqual(["General", "Vaults", "Members"]);
  });

  it.each([
    [false, "Only an owner or admin can freeze this vault's root."],
    [true, "This vault's root is frozen. Ask an owner or admin to unfreeze it."],
  ])("a member sees the switch (frozen %s) disabled, with why", async (frozen, why) => {
    await openGeneral("member", frozen);
    expect(freeze().checked).toBe(frozen);
    expect(freeze().disabled).toBe(true);
    expect(freeze().closest(".switch")?.getAttribute("title")).toBe("Only an owner or admin can change this");
    expect(screen.getByText(why)).toBeTruthy();
  });

  it("an admin freezes the root through the server, the switch held while it runs, and sees a refusal", async () => {
    const { server } = await openGeneral("admin");
    const held = server.hold("updateVaultSettings");
    fireEvent.click(freeze());
    await act(() => settle());
    expect(server.callsOf("updateVaultSettings")).toEqual([["sv1", { rootFrozen: true }]]);
    expect(freeze().disabled).toBe(true);
    await act(async () => held[0]!.resolve({ id: "sv1", rootFrozen: true }));
    expect(freeze().checked).toBe(true);
    expect(freeze().disabled).toBe(false);
    expect(screen.queryByText("Only an owner or admin can freeze this vault's root.")).toBeNull();

    server.answer("updateVaultSettings", () => {
      throw new ApiError(403, "Only an owner or admin can change this vault");
    });
    await act(async () => fireEvent.click(freeze()));
    await act(() => settle());
    expect(freeze().checked).toBe(true);
    expect(document.querySelector(".freeze-root .auth-error")?.textContent).toBe("Only an owner or admin can change this vault");
  });

  it("Escape in an inline field of the Vaults tab closes the field, not the page", async () => {
    const onClose = vi.fn();
    await openGeneral("owner", false, onClose);
    fireEvent.click(screen.getByRole("menuitem", { name: "Vaults" }));
    fireEvent.click(screen.getByRole("button", { name: "+ New vault" }));
    fireEvent.keyDown(screen.getByPlaceholderText("Vault name"), { key: "Escape" });
    expect(screen.queryByPlaceholderText("Vault name")).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledOnce();
  });

  it("with sync off the same vault shows the local General and Members behind the gate", async () => {
    await openGeneral("owner");
    act(() => useApp.setState({ syncEnabled: false }));
    expect(screen.getByRole("button", { name: "Turn on sync" })).toBeTruthy();
    expect(screen.queryByRole("checkbox", { name: "Freeze vault root" })).toBeNull();
    fireEvent.click(screen.getByRole("menuitem", { name: "Members" }));
    expect(screen.getByRole("heading", { name: "Members unlocks with sync" })).toBeTruthy();
    expect(screen.queryByRole("textbox", { name: "E-mail address" })).toBeNull();
  });
});
