// What the sync badge says and how it is coloured, from the sync status, the
// pending flag, the last sync time and the progress of a push run.
import { relativeTime } from "../components/relativeTime";

export interface BadgeProgress {
  phase: string;
  done: number;
  total: number;
  failed?: number;
}

export interface SyncBadgeInputs {
  status: string;
  enabled: boolean;
  lastSyncedAt: number | null;
  pending: boolean;
  progress?: BadgeProgress | null;
  noteOpen?: boolean;
}

const ACTIVE_PHASES = new Set(["registering", "uploading", "downloading"]);

export const isActiveProgress = (p: BadgeProgress | null | undefined): boolean => !!p && ACTIVE_PHASES.has(p.phase);

const noteStatusShown = (i: SyncBadgeInputs) => i.noteOpen !== false && (i.status === "no-access" || i.status === "read-only");

export function syncBadgeLabel(i: SyncBadgeInputs, now: number = Date.now()): string {
  const p = i.progress ?? null;
  if (i.noteOpen !== false) {
    if (i.status === "no-access") return "No access";
    if (i.status === "read-only") return "Read-only";
  }
  if (p && isActiveProgress(p)) return p.total <= 0 ? "Syncing…" : `Syncing ${Math.min(p.done, p.total)}/${p.total}`;
  if (p?.phase === "error") {
    const failed = p.failed ?? 0;
    if (failed > 0) return `${failed} not synced`;
    return i.status === "connecting" || i.status === "error" ? "Retrying…" : "Sync incomplete";
  }
  // Without a note the badge follows the vault's run; with none running
  // (idle, or none yet) the connection's state below is the true one.
  if (i.noteOpen === false && p?.phase === "done") return "Synced";
  if (i.status === "synced") {
    if (i.pending) return "Syncing…";
    return i.lastSyncedAt !== null ? `Synced · ${relativeTime(i.lastSyncedAt, now)}` : "Synced";
  }
  if (i.status === "connecting") return "Syncing…";
  if (i.status === "error") return "Retrying…";
  return i.enabled ? "Offline" : "Local only";
}

export function syncBadgeTone(i: SyncBadgeInputs): string {
  const p = i.progress ?? null;
  if (noteStatusShown(i)) return i.status;
  if (isActiveProgress(p)) return "connecting";
  if (p?.phase === "error") return "error";
  if (i.noteOpen === false && p?.phase === "done") return "synced";
  return i.status;
}

// The share of the run done, for an active run that knows its size.
export function syncPercent(p: BadgeProgress | null | undefined): number | null {
  if (!p || !isActiveProgress(p) || p.total <= 0) return null;
  return Math.min(100, Math.max(0, Math.floor((p.done / p.total) * 100)));
}

export function syncTooltip(p: BadgeProgress | null | undefined): string | undefined {
  const percent = syncPercent(p);
  return percent === null ? undefined : `${p!.done} of ${p!.total} notes · ${percent}%`;
}

// The badge's clock runs only while it shows "Synced · <time>".
export const badgeClockRuns = (i: SyncBadgeInputs): boolean =>
  i.status === "synced" && !i.pending && i.lastSyncedAt !== null && !isActiveProgress(i.progress);
