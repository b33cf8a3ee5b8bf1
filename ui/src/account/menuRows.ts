// Which vault rows the account menu shows: the split of its four rows
// between remote and local vaults, and the order of each list.
import type { RecentVault } from "../commands";
import type { OrgVaults } from "../store/orgMaps";
import type { Organization, VaultInfo } from "../store/types";

export const ACCOUNT_MENU_ROWS = 4;

// Remote vaults keep at least half the rows when they have that many; the
// local ones take what the remote ones leave.
export function splitMenuRows(remote: number, local: number, rows = ACCOUNT_MENU_ROWS): { remote: number; local: number } {
  const localRows = Math.min(local, rows - Math.min(remote, Math.floor(rows / 2)));
  return { remote: Math.min(remote, rows - localRows), local: localRows };
}

// The recent folders that no organisation holds.
export const unboundRecentVaults = (recent: readonly RecentVault[], orgVaults: OrgVaults): RecentVault[] => {
  const bound = new Set(Object.values(orgVaults));
  return recent.filter((r) => !bound.has(r.path));
};

export interface MenuVaultRow<T> {
  item: T;
  current: boolean;
}

// The open vault counts as the current local one only while sync is off;
// it comes first and the others keep their order.
export function localMenuRows(
  vaults: readonly RecentVault[],
  open: VaultInfo | null,
  syncEnabled: boolean,
  max: number,
): Array<MenuVaultRow<RecentVault>> {
  const currentPath = open && !syncEnabled ? open.path : null;
  const rows = vaults.map((v) => ({ item: v, current: v.path === currentPath }));
  return [...rows.filter((r) => r.current), ...rows.filter((r) => !r.current)].slice(0, max);
}

// The active organisation first, the others in list order; a row is current
// when its bound folder is the open vault.
export function remoteMenuRows(
  orgs: readonly Organization[],
  activeOrgId: string | null,
  orgVaults: OrgVaults,
  open: VaultInfo | null,
  max: number,
): Array<MenuVaultRow<Organization>> {
  const ordered = [...orgs.filter((o) => o.id === activeOrgId), ...orgs.filter((o) => o.id !== activeOrgId)];
  return ordered.slice(0, max).map((o) => ({ item: o, current: !!open && orgVaults[o.id] === open.path }));
}

export const swatchLetter = (name: string) => (name.trim().charAt(0) || "?").toUpperCase();
