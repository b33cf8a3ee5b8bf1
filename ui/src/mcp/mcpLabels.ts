// The labels and small decisions of the MCP and Web capture tabs.

export const CAPTURE_DEFAULT_FOLDER = "Inbox";
export const ACTIVE_WINDOW_MS = 180_000;
export const FALLBACK_TOKEN_NAME = "MCP token";
export const REFRESH_MS = 20_000;

export interface CaptureFolder {
  id: string;
  path: string;
  memberCount: number;
  visibleTo: number;
}

const timeOf = (iso: string | null | undefined) => (iso ? Date.parse(iso) : NaN);

export function isRecentlyActive(iso: string | null | undefined, now = Date.now()): boolean {
  const t = timeOf(iso);
  return Number.isFinite(t) && now - t < ACTIVE_WINDOW_MS;
}

export function lastActiveLabel(iso: string, now = Date.now()): string {
  const t = timeOf(iso);
  if (!Number.isFinite(t)) return "never used";
  const seconds = Math.max(0, (now - t) / 1000);
  if (seconds < 60) return "just now";
  const minutes = Math.floor(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 7) return `${days}d ago`;
  return new Date(t).toLocaleDateString();
}

// The client's display name from the description it sent with its last call.
export function clientLabel(text: string | null | undefined): string {
  if (!text) return "Unknown client";
  const lower = text.toLowerCase();
  if (lower.includes("claude-code") || lower.includes("claude code")) return "Claude Code";
  if (lower.includes("claude")) return "Claude";
  if (lower.includes("cursor")) return "Cursor";
  if (lower.includes("node")) return "Node client";
  const head = text.split(/[\s/]/, 1)[0]!.slice(0, 40);
  return head === "" ? "Unknown client" : head;
}

// Minutes and two-digit seconds left, rounded up; null once expired.
export function captureCountdown(expiresAt: string, now = Date.now()): string | null {
  const remaining = timeOf(expiresAt) - now;
  if (!(remaining > 0)) return null;
  const s = Math.ceil(remaining / 1000);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, "0")}`;
}

export function folderVisibilityLabel(folder: Pick<CaptureFolder, "memberCount" | "visibleTo">): string {
  const { memberCount, visibleTo } = folder;
  if (memberCount <= 1 || visibleTo <= 1) return "Only you can see this folder";
  if (visibleTo >= memberCount) return "Everyone in this vault can see this folder";
  return `${visibleTo} of ${memberCount} vault members can see this folder`;
}

export const isInboxPath = (path: string) => path.toLowerCase() === CAPTURE_DEFAULT_FOLDER.toLowerCase();

export function defaultCaptureFolder<F extends { path: string }>(folders: readonly F[]): F | null {
  return folders.find((f) => isInboxPath(f.path)) ?? folders[0] ?? null;
}
