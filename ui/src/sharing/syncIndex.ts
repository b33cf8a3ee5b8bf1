// Sync badges for the tree: each note's state, each folder's totals, and the
// progress of a folder that is catching up.
import type { DocSyncState, TreeNode } from "../store/types";
import { isAttachmentPath } from "../sync";

export type FolderState = "error" | "synced" | "syncing" | "unsynced";

export interface FolderAggregate {
  total: number;
  synced: number;
  pending: number;
  failed: number;
  state: FolderState;
  progress?: { done: number; total: number };
}

export interface SyncIndex {
  notes: Map<string, DocSyncState>;
  folders: Map<string, FolderAggregate>;
}

export function computeSyncIndex(
  docIdByPath: Record<string, string>,
  docSyncState: Record<string, DocSyncState>,
  notePaths: string[],
): SyncIndex {
  const notes = new Map<string, DocSyncState>();
  for (const [path, docId] of Object.entries(docIdByPath)) notes.set(path, docSyncState[docId] ?? "unsynced");
  for (const path of notePaths) if (!notes.has(path) && !isAttachmentPath(path)) notes.set(path, "unsynced");

  const counts = new Map<string, Omit<FolderAggregate, "state">>();
  for (const [path, state] of notes) {
    const segments = path.split("/");
    for (let i = 1; i < segments.length; i++) {
      const folder = segments.slice(0, i).join("/");
      const c = counts.get(folder) ?? { total: 0, synced: 0, pending: 0, failed: 0 };
      c.total++;
      if (state === "synced") c.synced++;
      else if (state === "error") c.failed++;
      else if (state === "queued" || state === "syncing") c.pending++;
      counts.set(folder, c);
    }
  }
  const folders = new Map<string, FolderAggregate>();
  for (const [folder, c] of counts) {
    const state: FolderState = c.failed > 0 ? "error" : c.synced === c.total ? "synced" : c.pending > 0 ? "syncing" : "unsynced";
    folders.set(folder, { ...c, state });
  }
  return { notes, folders };
}

// Per folder, the largest backlog seen since it last had nothing to sync.
export type WaveMemory = Map<string, number>;

export function syncWaves(index: SyncIndex, memory: WaveMemory): SyncIndex {
  for (const [folder] of memory) {
    const agg = index.folders.get(folder);
    if (!agg || agg.total - agg.synced <= 0) memory.delete(folder);
  }
  const folders = new Map<string, FolderAggregate>();
  for (const [folder, agg] of index.folders) {
    const remaining = agg.total - agg.synced;
    if (remaining <= 0) {
      folders.set(folder, agg);
      continue;
    }
    const wave = Math.max(memory.get(folder) ?? 0, remaining);
    memory.set(folder, wave);
    folders.set(folder, { ...agg, progress: { done: wave - remaining, total: wave } });
  }
  return { notes: index.notes, folders };
}

const notes = (n: number) => `${n} ${n === 1 ? "note" : "notes"}`;

export const NOTE_TITLES: Record<DocSyncState, string> = {
  unsynced: "Not on the server yet",
  queued: "Waiting to sync",
  syncing: "Syncing…",
  synced: "Synced",
  error: "Couldn't sync — this note is only on this device",
};

export interface Badge {
  state: DocSyncState | FolderState;
  progress: { done: number; total: number } | null;
  title: string;
}

export function syncBadge(node: Pick<TreeNode, "path" | "isDir">, index: SyncIndex): Badge | null {
  if (node.isDir) {
    const agg = index.folders.get(node.path);
    if (!agg) return null;
    const title =
      agg.failed > 0
        ? `${notes(agg.failed)} of ${agg.total} couldn't sync`
        : agg.synced === agg.total
          ? `All ${notes(agg.total)} synced`
          : `${agg.synced} of ${notes(agg.total)} synced`;
    const dot = agg.state === "synced" || agg.state === "error";
    return { state: agg.state, progress: dot ? null : agg.progress ?? null, title };
  }
  const state = index.notes.get(node.path);
  return state ? { state, progress: null, title: NOTE_TITLES[state] } : null;
}
