import { describe, expect, it } from "vitest";
import { canManageVault, isVaultSynced, listedVaultTabs, shownVaultTab, vaultSettingsHeader, type VaultTabId } from "./vaultTabs";

const ALL: VaultTabId[] = ["general", "vaults", "members", "access", "mcp", "capture", "versioning", "import-export", "appearance", "updates"];
const BUILT: VaultTabId[] = ["general", "import-export", "appearance", "updates"];
const listed = (signedIn: boolean, unbound: number, synced: boolean, bodies: VaultTabId[]) =>
  listedVaultTabs({ signedIn, unboundLocalVaults: unbound, synced, available: new Set(bodies) }).map(
    (t) => `${t.id}${t.locked ? "🔒" : ""}`,
  );

describe("vault settings tabs", () => {
  it.each([
    ["signed out, local, today's bodies", false, 0, false, BUILT,
      ["general", "members🔒", "access🔒", "mcp🔒", "capture🔒", "versioning🔒", "import-export", "appearance", "updates"]],
    ["signed in, local, every body", true, 0, false, ALL,
      ["general", "vaults", "members🔒", "access🔒", "mcp🔒", "capture🔒", "versioning🔒", "import-export", "appearance", "updates"]],
    ["signed out with an unbound local vault, every body", false, 1, false, ALL,
      ["general", "vaults", "members🔒", "access🔒", "mcp🔒", "capture🔒", "versioning🔒", "import-export", "appearance", "updates"]],
    ["signed out, no unbound local vault: no Vaults", false, 0, false, ALL,
      ["general", "members🔒", "access🔒", "mcp🔒", "capture🔒", "versioning🔒", "import-export", "appearance", "updates"]],
    ["synced, every body: nothing locked", true, 0, true, ALL, ALL],
    ["synced, today's bodies: the team tabs wait for theirs", true, 0, true, BUILT, BUILT],
  ])("%s", (_, signedIn, unbound, synced, bodies, want) => {
    expect(listed(signedIn, unbound, synced, bodies)).toEqual(want);
  });

  it("General is listed even without a registered body", () => {
    expect(listed(false, 0, false, [])[0]).toBe("general");
  });

  it("shows the selected tab while listed, else the first", () => {
    const tabs = listedVaultTabs({ signedIn: false, unboundLocalVaults: 0, synced: false, available: new Set(BUILT) });
    expect(shownVaultTab("appearance", tabs)?.id).toBe("appearance");
    expect(shownVaultTab("vaults", tabs)?.id).toBe("general");
    expect(shownVaultTab(null, tabs)?.id).toBe("general");
  });

  it.each([
    [true, "o1", [{ id: "o1" }], true],
    [true, "o2", [{ id: "o1" }], false],
    [true, null, [{ id: "o1" }], false],
    [false, "o1", [{ id: "o1" }], false],
  ])("synced when on (%s) and the active organisation %s is listed", (on, active, orgs, want) => {
    expect(isVaultSynced(on, active, orgs)).toBe(want);
  });

  it.each([
    [true, "Team", "Notes", { eyebrow: "Vault settings", title: "Team" }],
    [false, null, "Notes", { eyebrow: "Local vault", title: "Notes" }],
    [false, null, null, { eyebrow: "Local vault", title: "Vault" }],
  ])("header (synced %s, org %s, vault %s)", (synced, org, name, want) => {
    expect(vaultSettingsHeader(synced, org, name)).toEqual(want);
  });

  it.each([
    ["owner", true],
    ["admin", true],
    ["member", false],
  ])("a %s manages: %s", (role, want) => {
    expect(canManageVault([{ userId: "x", role: "owner" }, { userId: "me", role }], "me")).toBe(want);
  });
});
