// Subscriptions to the core's events; each resolves to its unsubscribe function.
import { listen, type Unlisten } from "./bridge";
import type { FileChange, VaultInfo } from "./types";

function changeList(payload: unknown): FileChange[] {
  const changes = (payload as { changes?: unknown } | null)?.changes;
  return Array.isArray(changes) ? (changes as FileChange[]) : [];
}

export function onFilesChanged(callback: (changes: FileChange[]) => void): Promise<Unlisten> {
  return listen("files-changed", (payload) => callback(changeList(payload)));
}

export function onFileChanged(callback: (change: FileChange) => void): Promise<Unlisten> {
  return onFilesChanged((changes) => changes.forEach((c) => callback(c)));
}

export function onVaultOpened(callback: (vault: VaultInfo) => void): Promise<Unlisten> {
  return listen<VaultInfo>("vault-opened", callback);
}
