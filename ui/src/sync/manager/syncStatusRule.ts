// What the status listener and the progress hear about the open note, as
// pure rules over the statuses the session and the vault socket report.
import type { NoteSyncStatus } from "../session/noteSyncSession";
import type { DocSyncState as DocState } from "../../store/types";
import type { VaultSyncStatus } from "../socket/vaultSyncClient";

// The open note's session speaks while there is one; otherwise the vault
// socket, whose "idle" means nothing runs, which the badge shows as offline.
// "synced" is claimed only while no local change waits for the server.
export function syncStatusOf(docStatus: NoteSyncStatus | null, vaultStatus: VaultSyncStatus, localWaiting = false): string {
  const status = docStatus !== null ? docStatus : vaultStatus === "idle" ? "offline" : vaultStatus;
  return status === "synced" && localWaiting ? "connecting" : status;
}

export function openDocState(status: NoteSyncStatus): DocState {
  if (status === "synced" || status === "read-only") return "synced";
  if (status === "no-access" || status === "error") return "error";
  return "syncing";
}

// An already pushed note never shows as syncing or failed because of the
// editor's own session.
export function reportableOpenState(status: NoteSyncStatus, pushed: boolean): DocState | null {
  const state = openDocState(status);
  return state === "synced" || !pushed ? state : null;
}

// The editor discards what was typed when a note turns read-only before it
// was ever synced. Text typed while the server could not be reached has
// already been written to the file; a refusal arriving afterwards shows as
// "error" so that the editor keeps it.
export function shownSessionStatus(status: NoteSyncStatus, typedOffline: boolean): NoteSyncStatus {
  if (typedOffline && (status === "read-only" || status === "no-access")) return "error";
  return status;
}
