// The cards of the home screen's vault list, built from the recent vaults,
// their stamps and the remote vaults, and how each card reads.
import type { RecentVault } from "../commands";

export interface VaultCard {
  kind: "remote" | "local";
  key: string;
  name: string;
  path: string | null;
  orgId?: string;
  openedAt?: number;
  syncedOrgId: string | null;
}

export interface RemoteSource {
  id: string;
  name: string;
}

export interface CardInputs {
  recent: readonly RecentVault[];
  // recent path → the organisation its stamp names (only stamped paths)
  stamps: Readonly<Record<string, string>>;
  remote: readonly RemoteSource[];
  orgVaults: Readonly<Record<string, string>>;
}

export const VISIBLE_CARDS = 3;

export function buildCards({ recent, stamps, remote, orgVaults }: CardInputs): VaultCard[] {
  const firstStamped = new Map<string, string>();
  for (const r of recent) {
    const org = stamps[r.path];
    if (org !== undefined && !firstStamped.has(org)) firstStamped.set(org, r.path);
  }
  const remoteCards: VaultCard[] = remote.map((o) => ({
    kind: "remote",
    key: `org:${o.id}`,
    name: o.name,
    path: orgVaults[o.id] ?? firstStamped.get(o.id) ?? null,
    orgId: o.id,
    syncedOrgId: null,
  }));
  const remotePaths = new Set(remoteCards.map((c) => c.path).filter((p): p is string => p !== null));
  const localCards: VaultCard[] = recent
    .filter((r) => !remotePaths.has(r.path))
    .map((r) => ({ kind: "local", key: r.path, name: r.name, path: r.path, openedAt: r.openedAt, syncedOrgId: stamps[r.path] ?? null }));
  return [...remoteCards, ...localCards];
}

export const isSynced = (card: VaultCard) => card.kind === "remote" || card.syncedOrgId !== null;

export function badgeOf(card: VaultCard): { text: "Remote" | "Synced" | "Local"; className: string } {
  if (card.kind === "remote" && card.path === null) return { text: "Remote", className: "ws-badge synced" };
  if (isSynced(card)) return { text: "Synced", className: "ws-badge synced" };
  return { text: "Local", className: "ws-badge local" };
}

// A home folder shows as "~": /Users/<name>, /home/<name> or C:\Users\<name>.
const HOME_PREFIX = /^(?:\/Users\/[^/]+|\/home\/[^/]+)(?=\/|$)|^C:\\Users\\[^\\]+(?=\\|$)/;

export function shortPath(path: string): string {
  return path.replace(HOME_PREFIX, "~");
}

export function pathLine(card: VaultCard, signedIn: boolean, opening: boolean): string {
  if (opening) return "Opening…";
  if (card.path === null) return "Synced · sign in to open";
  return isSynced(card) && !signedIn ? `${shortPath(card.path)} · sign in to open` : shortPath(card.path);
}

// The card's own "how long ago": whole units, 30-day months and 12-month years.
export function cardTime(openedAt: number, now: number): string {
  const seconds = Math.max(0, Math.floor((now - openedAt) / 1000));
  if (seconds < 45) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(months / 12)}y ago`;
}
