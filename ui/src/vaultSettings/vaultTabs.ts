// The vault settings' tabs and the decisions over them: which are listed,
// which are locked until the vault syncs, which one shows, and the header.

export type VaultTabId =
  | "general"
  | "vaults"
  | "members"
  | "access"
  | "mcp"
  | "capture"
  | "versioning"
  | "import-export"
  | "appearance"
  | "updates";

// What every tab's body is given.
export interface VaultPanelProps {
  isSynced: boolean;
  canManage: boolean;
  activeOrgName: string | null;
  onClose(): void;
  onRequestSignIn(): void;
}

export interface VaultTab {
  id: VaultTabId;
  label: string;
  needsSync: boolean;
}

export const VAULT_TABS: readonly VaultTab[] = [
  { id: "general", label: "General", needsSync: false },
  { id: "vaults", label: "Vaults", needsSync: false },
  { id: "members", label: "Members", needsSync: true },
  { id: "access", label: "Access", needsSync: true },
  { id: "mcp", label: "MCP", needsSync: true },
  { id: "capture", label: "Web capture", needsSync: true },
  { id: "versioning", label: "Versioning", needsSync: true },
  { id: "import-export", label: "Import / Export", needsSync: false },
  { id: "appearance", label: "Appearance", needsSync: false },
  { id: "updates", label: "Updates", needsSync: false },
];

export const LOCKED_TITLE = "Turn on sync to unlock";

export interface ListedVaultTab extends VaultTab {
  locked: boolean;
}

// Synced means sync is on and the active organisation is one of the listed.
export function isVaultSynced(
  syncEnabled: boolean,
  activeOrgId: string | null,
  organizations: ReadonlyArray<{ id: string }>,
): boolean {
  return syncEnabled && activeOrgId !== null && organizations.some((o) => o.id === activeOrgId);
}

export interface TabInputs {
  signedIn: boolean;
  unboundLocalVaults: number;
  synced: boolean;
  // tabs that have a body to show; General always has one
  available: ReadonlySet<VaultTabId>;
}

// The tabs in order. A tab that needs sync is listed locked while the vault
// does not sync, body or not (its content is the gate); any other tab is
// listed once its body exists, Vaults only for a signed-in user or when
// there are local vaults no organisation holds.
export function listedVaultTabs({ signedIn, unboundLocalVaults, synced, available }: TabInputs): ListedVaultTab[] {
  const out: ListedVaultTab[] = [];
  for (const tab of VAULT_TABS) {
    if (tab.id === "vaults" && !signedIn && unboundLocalVaults === 0) continue;
    const locked = tab.needsSync && !synced;
    if (!locked && tab.id !== "general" && !available.has(tab.id)) continue;
    out.push({ ...tab, locked });
  }
  return out;
}

// The selected tab while it is listed, else the first.
export function shownVaultTab(selected: string | null, listed: readonly ListedVaultTab[]): ListedVaultTab | null {
  return listed.find((t) => t.id === selected) ?? listed[0] ?? null;
}

export function vaultSettingsHeader(
  synced: boolean,
  activeOrgName: string | null,
  vaultName: string | null,
): { eyebrow: string; title: string } {
  return { eyebrow: synced ? "Vault settings" : "Local vault", title: activeOrgName || vaultName || "Vault" };
}

// An owner or admin of the active organisation manages the vault.
export function canManageVault(
  members: ReadonlyArray<{ userId?: unknown; role?: unknown }>,
  myUserId: string | null,
): boolean {
  if (!myUserId) return false;
  const me = members.find((m) => m.userId === myUserId);
  return me?.role === "owner" || me?.role === "admin";
}
