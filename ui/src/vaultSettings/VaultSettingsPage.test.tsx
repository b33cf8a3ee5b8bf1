import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { installFakeCore } from "../testkit";
import { GeneralTab } from "./GeneralTab";
import { VaultSettingsPage } from "./VaultSettingsPage";
import type { VaultPanels } from "./vaultPanels";

const VAULT = { path: "/home/u/Notes", name: "Notes", epoch: 2 };
const SESSION = {
  user: { id: "u1", name: "Ada", email: "ada@example.org", image: null },
  activeOrganizationId: null,
};
const body = (text: string) => () => <p>{text}</p>;
const PANELS: VaultPanels = {
  general: GeneralTab,
  "import-export": body("import body"),
  appearance: body("appearance body"),
  updates: body("updates body"),
};

const nav = () => within(screen.getByRole("menu", { name: "Vault sections" }));
const content = () => document.querySelector(".settings-content") as HTMLElement;

const turnOnSync = useApp.getState().turnOnSyncForCurrentVault;
beforeEach(() => {
  installFakeCore({ get_recent_vaults: [] });
});
afterEach(() => {
  cleanup();
  act(() =>
    useApp.setState({
      session: null,
      authStatus: "unknown",
      vault: null,
      syncEnabled: false,
      organizations: [],
      turnOnSyncForCurrentVault: turnOnSync,
    }),
  );
});

describe("vault settings page", () => {
  it("renders nothing with nobody signed in and no vault open", () => {
    render(<VaultSettingsPage onClose={() => {}} onRequestSignIn={() => {}} panels={PANELS} />);
    expect(document.querySelector(".settings-page")).toBeNull();
  });

  it("signed out over a local vault: Local vault, General first, the team tabs locked behind the gate", () => {
    act(() => useApp.setState({ vault: VAULT, authStatus: "signed-out" }));
    render(<VaultSettingsPage onClose={() => {}} onRequestSignIn={() => {}} panels={PANELS} />);
    expect(document.querySelector(".settings-eyebrow")?.textContent).toBe("Local vault");
    expect(document.querySelector(".settings-title")?.textContent).toBe("Notes");
    expect(content().querySelector(".settings-section-title")?.textContent).toBe("General");
    const members = nav().getByRole("menuitem", { name: "Members" });
    expect(members.className).toContain("locked");
    expect(members.title).toBe("Turn on sync to unlock");
    expect(nav().getByRole("menuitem", { name: "Appearance" }).className).not.toContain("locked");
    fireEvent.click(members);
    expect(within(content()).getByRole("heading", { name: "Members unlocks with sync" })).toBeTruthy();
    fireEvent.click(within(content()).getByRole("button", { name: "Turn on sync & sharing →" }));
    expect(content().querySelector(".settings-section-title")?.textContent).toBe("General");
  });

  it("General for a local vault asks a signed-out user to sign in", () => {
    act(() => useApp.setState({ vault: VAULT, authStatus: "signed-out" }));
    const onRequestSignIn = vi.fn();
    render(<VaultSettingsPage onClose={() => {}} onRequestSignIn={onRequestSignIn} panels={PANELS} />);
    expect(screen.getByText("You'll need to sign in first — this button will prompt you.")).toBeTruthy();
    expect((screen.getByRole("textbox", { name: "Vault name" }) as HTMLInputElement).value).toBe("Notes");
    expect(screen.getByText("/home/u/Notes")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign in to turn on" }));
    expect(onRequestSignIn).toHaveBeenCalledOnce();
  });

  it("General signed in turns sync on with the trimmed name and shows a refusal", async () => {
    const turnOn = vi.fn(async () => {
      throw new Error("Sync isn't available yet.");
    });
    act(() => useApp.setState({ vault: VAULT, authStatus: "signed-in", session: SESSION, turnOnSyncForCurrentVault: turnOn }));
    render(<VaultSettingsPage onClose={() => {}} onRequestSignIn={() => {}} panels={PANELS} />);
    fireEvent.change(screen.getByRole("textbox", { name: "Vault name" }), { target: { value: "  Team notes " } });
    fireEvent.click(screen.getByRole("button", { name: "Turn on sync" }));
    expect(await screen.findByText("Sync isn't available yet.")).toBeTruthy();
    expect(turnOn).toHaveBeenCalledWith("Team notes");
  });

  it("opens on the asked tab, and a synced vault unlocks the tabs whose bodies exist", () => {
    const orgs = [{ id: "o1", name: "Team" }];
    act(() =>
      useApp.setState({
        vault: VAULT,
        authStatus: "signed-in",
        session: { ...SESSION, activeOrganizationId: "o1" },
        organizations: orgs,
        syncEnabled: true,
      }),
    );
    render(
      <VaultSettingsPage onClose={() => {}} onRequestSignIn={() => {}} initialTab="members" panels={{ ...PANELS, members: body("members body") }} />,
    );
    expect(document.querySelector(".settings-eyebrow")?.textContent).toBe("Vault settings");
    expect(document.querySelector(".settings-title")?.textContent).toBe("Team");
    expect(screen.getByText("members body")).toBeTruthy();
    expect(nav().queryByRole("menuitem", { name: "Access" })).toBeNull();
  });
});
