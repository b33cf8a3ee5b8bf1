// Everything the manager holds for one synced vault, from enable to
// disable: the scope, the document store and the vault socket, the content
// run under way, the local changes waiting to go up, the download phase and
// the timers. Disabling is disposing this one object.
import type { FileChange, FileMove } from "../../commands/types";
import type { PresenceEntry } from "../../store/types";
import type { AttachmentReconciler } from "../attachments/attachmentReconciler";
import type { VaultScope } from "../core/vaultScope";
import type { VaultDocStore } from "../docs/vaultDocStore";
import type { ContentPushRun } from "../push/contentPushRun";
import type { VaultSyncClient, VaultSyncStatus } from "../socket/vaultSyncClient";
import type { Timers } from "../core/timers";
import type { Timer } from "./managerDeps";
import { OwnWrites } from "./ownWrites";
import type { SyncProgress } from "./syncProgress";

export type RunTimer = "pullTimer" | "pushTimer" | "watchdog" | "retryTimer";

export class VaultRun {
  // true once the vault is bound and its start scan done
  enabled = false;
  presence: { id: string; name: string } | null = null;
  viewingDocId: string | null = null;
  progress: SyncProgress | null = null;
  docStore: VaultDocStore | null = null;
  vaultEngine: VaultSyncClient | null = null;
  vaultStatus: VaultSyncStatus = "idle";
  attachments: AttachmentReconciler | null = null;
  uploader: ContentPushRun | null = null;
  // the promise of the last bulk run, for whoever waits for a round
  bulkRun: Promise<void> | null = null;
  // registry pulls failed in a row
  pullFailures = 0;
  // content runs in a row that left notes behind and got none through
  retryAttempt = 0;
  // the open note, counted in the bulk run's total while its session pushes it
  openCounted: string | null = null;
  localChanges = new Map<string, string>();
  // queued changes that the document store has already taken into the
  // document: any push of the document carries them
  mergedChanges = new Set<string>();
  divergedDocs = new Set<string>();
  serverEmpty = new Set<string>();
  serverEmptyTruncated = false;
  downloadPhase = false;
  channelStalled = false;
  // What the watcher reported while the scope was starting: the start
  // scan's listing may have been taken before the change, and a later
  // agreed moment passes over it, so each is followed once sync is on.
  startReports: Array<{ changes: FileChange[]; moves: readonly FileMove[] }> = [];
  lastInboundDone = 0;
  lastInboundTotal = 0;
  vaultPresence = new Map<string, PresenceEntry>();
  // the mapped notes whose state the tree has been told this scope
  statedDocs = new Set<string>();
  // the start scan for edits made while closed has finished
  closedScanned = false;
  // what this run wrote to notes, so the watcher's echo of it is no change
  readonly ownWrites = new OwnWrites();
  // reported changes whose files are being read to tell them from echoes
  echoChecks = 0;

  private readonly timerSlots: Record<RunTimer, Timer | null> = { pullTimer: null, pushTimer: null, watchdog: null, retryTimer: null };

  constructor(
    readonly scope: VaultScope,
    private readonly timers: Timers,
  ) {}

  // Stops what runs for the vault: its timers, the content run, the
  // attachments and the engine. The scope ends with the manager's teardown.
  dispose(stopVoice: () => void, clearPresence: () => void): void {
    this.enabled = false;
    this.vaultStatus = "idle";
    this.cancel("pullTimer");
    this.cancel("pushTimer");
    this.cancel("retryTimer");
    this.uploader?.stop();
    this.uploader = null;
    this.cancel("watchdog");
    this.attachments?.stop();
    this.attachments = null;
    clearPresence();
    this.stopEngine(stopVoice);
  }

  // The vault socket stops at once; the store writes its state vectors
  // before its documents close.
  stopEngine(stopVoice: () => void): void {
    const engine = this.vaultEngine;
    this.vaultEngine = null;
    engine?.stop();
    stopVoice();
    const store = this.docStore;
    this.docStore = null;
    if (store) {
      void store
        .flushStateVectors()
        .catch(() => {})
        .then(() => store.destroyAll())
        .catch(() => {});
    }
  }

  isCurrent(): boolean {
    return this.scope.isCurrent();
  }

  hasTimer(name: RunTimer): boolean {
    return this.timerSlots[name] !== null;
  }

  arm(name: RunTimer, ms: number, fn: () => void): void {
    this.cancel(name);
    this.timerSlots[name] = this.timers.set(() => {
      this.timerSlots[name] = null;
      fn();
    }, ms);
  }

  cancel(name: RunTimer): void {
    const t = this.timerSlots[name];
    if (t !== null) this.timers.clear(t);
    this.timerSlots[name] = null;
  }
}
