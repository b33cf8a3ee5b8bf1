// What the manager is built from, and its delays: the server, the scopes, the
// factories of its sessions, sockets and reconcilers, and the clock its
// debounces run on. Tests and benchmarks pass their own.
import type { Awareness } from "y-protocols/awareness";
import type { BridgeIo } from "../../bridge/NoteBridge";
import type { ServerClient } from "../../server/ServerClient";
import type { AttachmentReconciler } from "../attachments/attachmentReconciler";
import type { VaultScope, VaultScopeManager } from "../core/vaultScope";
import type { StateVectorManifest } from "../docs/stateVectorManifest";
import type { ManagerVoiceDeps } from "../live/voice";
import type { VaultRegistry } from "../registry/vaultRegistry";
import type { NoteSyncSessionOptions, NoteSyncStatus } from "../session/noteSyncSession";
import type { VaultSyncClient, VaultSyncClientOptions } from "../socket/vaultSyncClient";

export const MAP_PUBLISH_DELAY_MS = 100;
export const REGISTRY_PULL_DELAY_MS = 250;
export const LOCAL_PUSH_DELAY_MS = 800;
export const LOCAL_PUSH_REARM_MS = 2_000;
export const DOWNLOAD_WATCHDOG_MS = 30_000;
export const OPEN_SYNC_WAIT_MS = 5_000;
export const OPEN_CONFIRM_WAIT_MS = 30_000;
// A joining member's backfill is one update per note, each a few native
// calls that mostly wait: eight notes' updates are applied at a time.
export const INBOUND_APPLY_CONCURRENCY = 8;

// What the manager needs of a live per-note session.
export interface ManagedSession {
  readonly awareness: Awareness;
  readonly status: NoteSyncStatus;
  readonly readOnly: boolean;
  readonly isSynced: boolean;
  readonly pending: boolean;
  // acknowledged-or-not without the badge's settling delay; sessions that do not tell fall back on `pending`
  readonly unsent?: boolean;
  whenSynced(timeoutMs?: number): Promise<void>;
  whenFlushed(timeoutMs?: number): Promise<boolean>;
  refreshAccess(): void;
  destroy(): void;
}

export type Timer = unknown;

export interface SyncManagerDeps {
  api: ServerClient;
  scopes?: VaultScopeManager;
  registry?: VaultRegistry;
  // the notes' files and stored documents for one vault epoch
  bridgeIo?: (epoch: number | null) => BridgeIo;
  manifest?: (epoch: number | null) => StateVectorManifest;
  trashFile?: (path: string, epoch: number | null) => Promise<string>;
  newSession?: (options: NoteSyncSessionOptions) => ManagedSession;
  newVaultClient?: (options: VaultSyncClientOptions) => VaultSyncClient;
  // null: no attachment synchronisation for this scope
  newAttachments?: (scope: VaultScope, vaultId: string) => AttachmentReconciler | null;
  // closes the editor's bridge of the open note, so its file may move
  closeEditorBridge?: () => Promise<void>;
  // how long an opened note waits for the server before it is seeded from its file
  openSyncWaitMs?: number;
  setTimeout?: (fn: () => void, ms: number) => Timer;
  clearTimeout?: (timer: Timer) => void;
  // a local copy the server's text replaced was moved to the vault's trash
  onTrashed?: (docId: string, path: string, movedTo: string) => void;
  // the microphone, the playback context and the clocks of push-to-talk
  voice?: ManagerVoiceDeps;
}

// Local changes a session holds while its server is away (not while it is
// still connecting, when the count includes the opening sync itself).
// Changes this device made that the session could not hand over, so the
// note must go up again later from its stored copy.
export const waitsAway = (s: Pick<ManagedSession, "unsent" | "pending" | "isSynced" | "status">) => (s.unsent ?? s.pending) && !s.isSynced && s.status !== "connecting";
