// Subscriptions to the core's events; each resolves to its unsubscribe function.
import { listen, type Unlisten } from "./bridge";
import type { FileChange, FileMove, VaultInfo } from "./types";

function changeList(payload: unknown): FileChange[] {
  const changes = (payload as { changes?: unknown } | null)?.changes;
  return Array.isArray(changes) ? (changes as FileChange[]) : [];
}

const isMove = (m: unknown): m is FileMove => {
  const o = m as Partial<FileMove> | null;
  return typeof o?.from === "string" && typeof o.to === "string" && o.from !== "" && o.to !== "" && typeof o.isDir === "boolean";
};

// The "files-changed" payload's moves; none when a core sends none.
export function moveList(payload: unknown): FileMove[] {
  const moves = (payload as { moves?: unknown } | null)?.moves;
  return Array.isArray(moves) ? moves.filter(isMove) : [];
}

export function onFilesChanged(callback: (changes: FileChange[], moves: FileMove[]) => void): Promise<Unlisten> {
  return listen("files-changed", (payload) => callback(changeList(payload), moveList(payload)));
}

export function onFileChanged(callback: (change: FileChange) => void): Promise<Unlisten> {
  return onFilesChanged((changes) => changes.forEach((c) => callback(c)));
}

export function onVaultOpened(callback: (vault: VaultInfo) => void): Promise<Unlisten> {
  return listen<VaultInfo>("vault-opened", callback);
}
