// The one object that runs a vault's synchronisation with the team server:
// it binds the vault to its server twin through the registry, keeps the
// vault socket and the document store running, gives the open note its live
// session, pushes notes that changed on disk, and reports progress, status
// and presence to the store through the listeners it set.
import { Awareness } from "y-protocols/awareness";
import { ORIGIN_DISK, type BridgeIo, type NoteBridge } from "../bridge/NoteBridge";
import { nativeBridgeIo } from "../bridge/nativeBridgeIo";
import { threeWayMerge } from "../bridge/threeWayMerge";
import { listTree, trashNote } from "../commands/commands";
import type { FileChange, FileMove } from "../commands/types";
import { presenceUser } from "../components/presence";
import type { OpenedDoc, PaneDocSync } from "../editor/pane/docSync";
import type { ServerClient } from "../server/ServerClient";
import type {
  ActivityStatus,
  DocSyncState,
  NoteLastEdit,
  PresenceEntry,
  Session,
  SyncProgress as ProgressSnapshot,
} from "../store/types";
import { AttachmentReconciler } from "./attachmentReconciler";
import { agreedMoment, findClosedEdits, takeInClosedEdits } from "./closedEdits";
import { attachmentDeps } from "./attachmentDeps";
import { decideColdApply } from "./coldApply";
import { writesTextBack } from "./emptiedFile";
import { joinedText } from "./localBases";
import { mappedDocStates } from "./mappedDocStates";
import { pullRetryDelay, registrationWillRetry } from "./pullRetry";
import { ContentPushRun, type ContentPushDeps, type ContentPushResult, type PushNote } from "./contentPushRun";
import { NoteSyncSession, type NoteSyncSessionOptions, type NoteSyncStatus } from "./noteSyncSession";
import { OpenRelay } from "./openRelay";
import { OwnWrites } from "./ownWrites";
import { REGISTRY_POOL_SIZE, runPool, SHARED_SOCKET_PUSH_POOL_SIZE } from "./runPool";
// A joining member's backfill is one update per note, each a few native
// calls that mostly wait: eight notes' updates are applied at a time.
const INBOUND_APPLY_CONCURRENCY = 8;
import { SharedNoteSocket } from "./sharedNoteSocket";
import { moveCandidates, type MoveCandidate } from "./outsideMoves";
import { followWatchedMoves, type MoveDocs } from "./watchedMoves";
import { splitTree } from "./registryTree";
import { applyPeerPresence, localPresence } from "./presenceMapping";
import type { ProgressSink } from "./progressSink";
import { nativeManifest, type StateVectorManifest } from "./stateVectorManifest";
import { SyncProgress } from "./syncProgress";
import { reportableOpenState, shownSessionStatus, syncStatusOf } from "./syncStatusRule";
import type {
  ActivityListeners,
  BroadcastHandle,
  EnableOutcome,
  EnableRequest,
  InboundListeners,
  SyncManager,
} from "./syncManager";
import { trashStamp } from "./trashStamp";
import { VaultDocStore } from "./vaultDocStore";
import { VaultRegistry, type InboundHost, type NoteMeta } from "./vaultRegistry";
import { vaultScopes as defaultScopes, type VaultScope, type VaultScopeManager } from "./vaultScope";
import { VaultSyncClient, type VaultSyncClientOptions, type VaultSyncStatus } from "./vaultSyncClient";
import type { OutgoingVoiceHeader, VoiceFrame } from "./vaultSyncFrames";
import { ManagerVoice, type ManagerVoiceDeps } from "./managerVoice";

export const MAP_PUBLISH_DELAY_MS = 100;
export const REGISTRY_PULL_DELAY_MS = 250;
export const LOCAL_PUSH_DELAY_MS = 800;
export const LOCAL_PUSH_REARM_MS = 2_000;
export const DOWNLOAD_WATCHDOG_MS = 30_000;
export const OPEN_SYNC_WAIT_MS = 5_000;
export const OPEN_CONFIRM_WAIT_MS = 30_000;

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

type Timer = unknown;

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

// The open note as the manager holds it.
interface Binding {
  docId: string;
  path: string;
  bridge: NoteBridge;
  session: ManagedSession;
  // set while the note opened without text: the session's own document
  relay: OpenRelay | null;
  storedHadContent: boolean;
  // the file's text the note was seeded with while the server was away
  seededText: string | null;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class VaultSyncManager implements SyncManager, InboundHost, PaneDocSync {
  readonly unavailable = null;
  readonly registry: VaultRegistry;

  private readonly api: ServerClient;
  private readonly scopes: VaultScopeManager;
  private readonly deps: SyncManagerDeps;
  private readonly setTimer: (fn: () => void, ms: number) => Timer;
  private readonly clearTimer: (timer: Timer) => void;

  private enabled = false;
  private scope: VaultScope | null = null;
  private presence: { id: string; name: string } | null = null;
  private activity: ActivityStatus = "online";
  private docStore: VaultDocStore | null = null;
  private vaultEngine: VaultSyncClient | null = null;
  private vaultStatus: VaultSyncStatus = "idle";
  private current: Binding | null = null;
  private docStatus: NoteSyncStatus | null = null;
  private currentLocalAwareness: Awareness | null = null;
  private attachments: AttachmentReconciler | null = null;
  private progress: SyncProgress | null = null;
  private uploader: ContentPushRun | null = null;
  private readonly runSockets = new Map<ContentPushRun, SharedNoteSocket>();
  // the promise of the last bulk run, for whoever waits for a round
  bulkRun: Promise<void> | null = null;
  // registry pulls failed in a row
  private pullFailures = 0;
  // the open note, counted in the bulk run's total while its session pushes it
  private openCounted: string | null = null;
  private localChanges = new Map<string, string>();
  // queued changes that the document store has already taken into the
  // document: any push of the document carries them
  private mergedChanges = new Set<string>();
  private divergedDocs = new Set<string>();
  // what this scope wrote to notes, so the watcher's echo of it is no change
  private ownWrites = new OwnWrites();
  // reported changes whose files are being read to tell them from echoes
  private echoChecks = 0;
  private serverEmpty = new Set<string>();
  private serverEmptyTruncated = false;
  private downloadPhase = false;
  private channelStalled = false;
  // the scope whose start scan for edits made while closed has finished
  private closedScan: VaultScope | null = null;
  // What the watcher reported while the current scope was starting: the
  // start scan's listing may have been taken before the change, and a later
  // agreed moment passes over it, so each is followed once sync is on.
  private startReports: Array<{ changes: FileChange[]; moves: readonly FileMove[] }> = [];
  private lastInboundDone = 0;
  private lastInboundTotal = 0;
  private vaultPresence = new Map<string, PresenceEntry>();
  private viewingDocId: string | null = null;
  // the mapped notes whose state the tree has been told this scope
  private statedDocs = new Set<string>();

  private mapTimer: Timer | null = null;
  private pullTimer: Timer | null = null;
  private pushTimer: Timer | null = null;
  private watchdog: Timer | null = null;

  private onStatus: (status: string) => void = () => {};
  private activityListeners: ActivityListeners = { onPending() {}, onFlushed() {} };
  private onRegistry: () => void = () => {};
  private onAcl: () => void = () => {};
  private inbound: InboundListeners = { onNotePathChanged() {}, onNoteRemoved() {} };
  private onMemberJoined: (name: string) => void = () => {};
  private onVaultPresence: (presence: PresenceEntry[]) => void = () => {};
  private readonly voice: ManagerVoice;
  private onProgress: (progress: ProgressSnapshot | null) => void = () => {};
  private onDocState: (patch: Record<string, DocSyncState | null> | null) => void = () => {};
  private onMap: ((map: Record<string, string>) => void) | null = null;
  private onNoteMeta: (meta: Record<string, NoteLastEdit>) => void = () => {};
  private onColors: (colors: Record<string, string>) => void = () => {};

  constructor(deps: SyncManagerDeps) {
    this.deps = deps;
    this.api = deps.api;
    this.scopes = deps.scopes ?? defaultScopes;
    this.registry = deps.registry ?? new VaultRegistry(deps.api, { scopes: this.scopes });
    this.setTimer = deps.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = deps.clearTimeout ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
    this.voice = new ManagerVoice(() => this.vaultEngine, deps.voice);
    this.registry.setInboundHost(this);
    this.registry.setMapListener(() => this.mapChanged());
    this.registry.setNoteMetaListener((meta) => this.onNoteMeta(this.isCurrent() ? metaForStore(meta) : {}));
    this.registry.setColorListener((colors) => this.onColors(this.isCurrent() ? colors : {}));
    this.registry.setOwnWriteListener(async (path, text) => {
      const own = this.ownWrites;
      own.wrote(path, await this.io(null).sha256(text));
    });
  }

  // --- listeners

  setStatusListener(listener: (status: string) => void): void {
    this.onStatus = listener;
  }
  setActivityListeners(listeners: ActivityListeners): void {
    this.activityListeners = listeners;
  }
  setRegistryListener(listener: () => void): void {
    this.onRegistry = listener;
  }
  setAclListener(listener: () => void): void {
    this.onAcl = listener;
  }
  setInboundListeners(listeners: InboundListeners): void {
    this.inbound = listeners;
  }
  setMemberJoinedListener(listener: (name: string) => void): void {
    this.onMemberJoined = listener;
  }
  setVaultPresenceListener(listener: (presence: PresenceEntry[]) => void): void {
    this.onVaultPresence = listener;
  }
  setVoiceListener(listener: (speakers: Array<Record<string, unknown>>) => void): void {
    this.voice.setListener((speakers) => listener(speakers.map((s) => ({ ...s }))));
  }
  setSyncProgressListener(listener: (progress: ProgressSnapshot | null) => void): void {
    this.onProgress = listener;
  }
  setDocStateListener(listener: (patch: Record<string, DocSyncState | null> | null) => void): void {
    this.onDocState = listener;
  }
  setRegistryMapListener(listener: (map: Record<string, string>) => void): void {
    this.onMap = listener;
    this.publishMap();
  }
  setNoteMetaListener(listener: (meta: Record<string, NoteLastEdit>) => void): void {
    this.onNoteMeta = listener;
    // a new listener has been given nothing yet: the next pass publishes
    this.registry.noteMeta.forget();
  }
  setColorListener(listener: (colors: Record<string, string>) => void): void {
    this.onColors = listener;
  }

  // --- state read by the neighbours

  get isEnabled(): boolean {
    return this.enabled;
  }

  // What the automation handles report: the vault socket and the open note's session.
  engineState() {
    const engine = this.vaultEngine;
    if (!engine) return null;
    const p = engine.inboundProgress();
    return { status: engine.getStatus(), done: p.done, total: p.total, queued: p.queued, backfillSettled: engine.backfillSettled(), hotSize: this.docStore?.hotSize() ?? 0 };
  }

  openSessionState() {
    const b = this.current;
    if (!b) return null;
    return { docId: b.docId, path: b.path, status: this.docStatus, pending: b.session.pending, isSynced: b.session.isSynced, readOnly: b.session.readOnly };
  }

  syncStatus(): string {
    return syncStatusOf(this.docStatus, this.vaultStatus, this.localWaiting());
  }

  // A local change queued, or a note whose content the server has not confirmed.
  private localWaiting(): boolean {
    return this.enabled && (this.localChanges.size > 0 || this.echoChecks > 0 || this.registry.hasUnpushed());
  }

  private isCurrent(): boolean {
    return this.scope !== null && this.scope.isCurrent();
  }

  private live(): boolean {
    return this.enabled && this.isCurrent();
  }

  private emitStatus(): void {
    this.onStatus(this.syncStatus());
  }

  // --- enabling and teardown

  async enable(session: Session, vault: EnableRequest): Promise<EnableOutcome & { scope?: VaultScope }> {
    const orgId = session.activeOrganizationId;
    if (!orgId) {
      await this.disable();
      return { ok: false, reason: "no active organization" };
    }
    this.teardown();
    const scope = this.scopes.begin({ orgId: vault.orgId, vaultPath: vault.path, vaultEpoch: vault.epoch });
    this.scope = scope;
    const user = session.user;
    this.presence = { id: user.id, name: user.name || user.email };
    this.progress = new SyncProgress({
      onProgress: (snapshot) => this.onProgress(snapshot),
      onDocState: (states) => this.onDocState(states),
    });
    this.registry.setProgressSink(this.mutedSink(this.progress));
    try {
      const { seeded } = await this.registry.reconcile({ organizationId: orgId, vaultName: vault.name, seedIfEmpty: vault.seedIfEmpty });
      if (!scope.isCurrent() || this.scope !== scope) return { ok: false, reason: "vault changed", scope };
      await this.takeClosedEdits(scope).catch((e) => console.error("[sync] start scan failed", e));
      if (!scope.isCurrent() || this.scope !== scope) return { ok: false, reason: "vault changed", scope };
      this.enabled = true;
      this.startAttachments(scope);
      this.startVaultEngine(scope);
      this.beginDownloadPhase();
      void this.followStartReports(scope);
      return { ok: true, seeded, scope };
    } catch (e) {
      if (scope.isCurrent() && this.scope === scope) await this.disable();
      return { ok: false, reason: messageOf(e), scope };
    }
  }

  async disable(): Promise<void> {
    this.teardown();
    this.emitStatus();
  }

  private teardown(): void {
    this.enabled = false;
    this.presence = null;
    this.viewingDocId = null;
    this.vaultStatus = "idle";
    this.cancel("pullTimer");
    this.cancel("pushTimer");
    this.localChanges.clear();
    this.mergedChanges.clear();
    this.startReports = [];
    this.divergedDocs.clear();
    this.ownWrites = new OwnWrites();
    this.echoChecks = 0;
    this.serverEmpty.clear();
    this.serverEmptyTruncated = false;
    this.uploader?.stop();
    this.uploader = null;
    this.bulkRun = null;
    this.openCounted = null;
    this.pullFailures = 0;
    this.downloadPhase = false;
    this.cancel("watchdog");
    this.channelStalled = false;
    this.lastInboundDone = 0;
    this.lastInboundTotal = 0;
    this.attachments?.stop();
    this.attachments = null;
    this.clearVaultPresence();
    this.stopVaultEngine();
    this.closeBinding();
    this.registry.reset();
    this.progress?.dispose();
    this.progress = null;
    if (this.scope) this.scopes.end();
    this.scope = null;
    this.cancel("mapTimer");
    this.statedDocs.clear();
    this.onMap?.({});
    this.onNoteMeta({});
    this.onColors({});
  }

  private cancel(name: "mapTimer" | "pullTimer" | "pushTimer" | "watchdog"): void {
    const t = this[name];
    if (t !== null) this.clearTimer(t);
    this[name] = null;
  }

  // The registry's phase, total and item reports reach the progress only
  // while no download or upload owns it; its document states always do.
  private mutedSink(progress: SyncProgress): ProgressSink {
    const muted = () => this.downloadPhase || (this.uploader?.isRunning() ?? false);
    return {
      phase: (phase, total) => {
        if (!muted()) progress.phase(phase as never, total);
      },
      addTotal: (n) => {
        if (!muted()) progress.addTotal(n);
      },
      item: (outcome) => {
        if (!muted()) progress.item(outcome);
      },
      doc: (docId, state) => progress.doc(docId, state),
      flush: () => progress.flush(),
    };
  }

  // Edits another program made while the program was closed raise no event.
  // Marked unpushed before they are taken in, so a crash meanwhile finds them
  // again; the content run then pushes them.
  private async takeClosedEdits(scope: VaultScope): Promise<void> {
    const startedAt = Date.now();
    const io = this.io(scope.vaultEpoch ?? null);
    const edits = await findClosedEdits({
      listTree: () => listTree(scope.vaultEpoch ?? undefined),
      readFile: (path) => io.readFile(path),
      storedText: (docId) => this.registry.storedText(docId, scope.vaultEpoch ?? null),
      notes: () => this.registry.mappedNotes(),
      agreedAt: this.registry.filesAgreedAt,
      shouldStop: () => !scope.isCurrent() || this.scope !== scope,
    });
    const stop = () => !scope.isCurrent() || this.scope !== scope;
    if (stop()) return;
    for (const n of edits) this.registry.markUnpushed(n.docId);
    // a first start keeps its moment from here on
    if (this.registry.filesAgreedAt === null) this.registry.filesAgreed(startedAt);
    await this.registry.flushCheckpoint();
    await takeInClosedEdits(io, edits, stop);
    if (!stop()) this.closedScan = scope;
  }

  // Nothing local waits: the files agree with their documents up to a moment ago.
  private keepAgreedMoment(): void {
    const facts = { scanned: this.closedScan === this.scope, localWaiting: this.localChanges.size > 0, running: this.uploader?.isRunning() ?? false };
    const at = agreedMoment({ ...facts, unpushed: this.registry.hasUnpushed() }, Date.now());
    if (at !== null) this.registry.filesAgreed(at);
  }

  private startAttachments(scope: VaultScope): void {
    const vaultId = this.registry.vaultId;
    if (!vaultId) return;
    const make =
      this.deps.newAttachments ?? ((s, id) => new AttachmentReconciler(attachmentDeps(this.api, s, id, this.registry.attachmentDigests())));
    this.attachments = make(scope, vaultId);
    this.attachments?.reconcile().catch((e) => console.error("[attachments] initial reconcile failed", e));
  }

  // --- the vault engine

  // Every note this scope writes is recorded before the write, so that the
  // watcher's report of it is known for an echo.
  private io(epoch: number | null): BridgeIo {
    const io = (this.deps.bridgeIo ?? nativeBridgeIo)(epoch);
    const own = this.ownWrites;
    return {
      ...io,
      writeFileAtomic: async (path, text) => {
        own.wrote(path, await io.sha256(text));
        return io.writeFileAtomic(path, text);
      },
    };
  }

  private trashFile(path: string, epoch: number | null): Promise<string> {
    return this.deps.trashFile ? this.deps.trashFile(path, epoch) : trashNote(path, trashStamp(), epoch ?? undefined);
  }

  private startVaultEngine(scope: VaultScope): void {
    const vaultId = this.registry.vaultId;
    if (!vaultId) return;
    this.stopVaultEngine();
    this.vaultStatus = "connecting";
    if (!this.current) this.emitStatus();
    const epoch = scope.vaultEpoch ?? null;
    const store = new VaultDocStore({
      io: this.io(epoch),
      vaultEpoch: epoch,
      manifest: (this.deps.manifest ?? nativeManifest)(epoch),
      resolvePath: (docId) => this.registry.pathForDocId(docId),
      trashFile: (path) => this.trashFile(path, epoch),
      onExternalMerge: (docId) => {
        if (!scope.isCurrent()) return;
        this.divergedDocs.add(docId);
        const path = this.registry.pathForDocId(docId);
        if (path) {
          if (!this.localChanges.has(docId)) this.mergedChanges.add(docId);
          this.localChanges.set(docId, path);
          this.armLocalPush(LOCAL_PUSH_DELAY_MS);
        }
      },
      onTrashed: (docId, path, movedTo) => this.trashed(docId, path, movedTo),
      localBase: (docId) => this.registry.localBase(docId),
      createdHere: (docId) => this.registry.isCreatedHere(docId),
      onJoined: (docId) => this.registry.dropLocalBase(docId),
      // the note may have been moved by another program: the pass finds out
      onHeld: () => {
        if (scope.isCurrent()) this.handleRegistryChanged();
      },
      onConverged: (docId) => {
        if (!scope.isCurrent() || this.divergedDocs.has(docId)) return;
        this.registry.markPushed(docId);
        this.serverEmpty.delete(docId);
        this.progress?.doc(docId, "synced");
      },
    });
    if (this.current) store.setSuppressedDoc(this.current.docId);
    this.docStore = store;
    const make = this.deps.newVaultClient ?? ((o) => new VaultSyncClient(o));
    const engine = make({
      api: this.api,
      vaultId,
      sink: store,
      applyConcurrency: INBOUND_APPLY_CONCURRENCY,
      onStatus: (status) => {
        if (this.vaultEngine !== engine) return;
        if (status !== "synced") this.clearVaultPresence();
        this.vaultStatus = status;
        this.emitStatus();
        if (status === "synced") {
          this.handleRegistryChanged();
          // a teammate's attachment noticed while the socket was away
          this.handleAttachmentChanged();
          this.voice.socketReady();
        }
      },
      onAclChanged: () => {
        this.current?.session.refreshAccess();
        this.handleRegistryChanged();
        this.onAcl();
      },
      onRegistryChanged: () => {
        this.handleRegistryChanged();
        // the server's notice also stands for a teammate's new attachment
        this.handleAttachmentChanged();
      },
      onMemberJoined: (name) => this.onMemberJoined(name),
      onPresence: (p) => {
        if (this.vaultEngine !== engine) return;
        if (applyPeerPresence(this.vaultPresence, this.presence?.id ?? null, p)) this.onVaultPresence([...this.vaultPresence.values()]);
      },
      onVoice: (frame) => {
        if (this.vaultEngine === engine) this.handleVoice(frame);
      },
      onInboundProgress: (done, total) => this.inboundProgress(done, total),
      onInboundIdle: () => {
        if (!this.isCurrent()) return;
        this.downloadPhase = false;
        this.startContentRunIfNeeded();
      },
      onServerEmpty: (docIds, truncated) => {
        if (!this.isCurrent()) return;
        this.cancel("watchdog");
        this.serverEmpty = new Set(docIds);
        this.serverEmptyTruncated = truncated;
        this.startContentRunIfNeeded();
      },
    });
    this.vaultEngine = engine;
    engine.start();
    this.pushPresence();
  }

  private stopVaultEngine(): void {
    const engine = this.vaultEngine;
    this.vaultEngine = null;
    engine?.stop();
    this.voice.stopAll();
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

  // --- push-to-talk

  get voicePlayer() {
    return this.voice.voicePlayer;
  }

  get voiceRoster() {
    return this.voice.voiceRoster;
  }

  handleVoice(frame: VoiceFrame): void {
    this.voice.handleVoice(frame);
  }

  startBroadcast(): Promise<BroadcastHandle> {
    return this.voice.startBroadcast();
  }

  emitVoiceSpeakers(): void {
    this.voice.emitVoiceSpeakers();
  }

  // One voice frame on the vault socket; false when it did not go out.
  sendVoice(header: OutgoingVoiceHeader, audio: Uint8Array): boolean {
    return this.vaultEngine?.sendVoice(header, audio) ?? false;
  }

  // --- the path map

  private mapChanged(): void {
    if (this.mapTimer !== null || !this.onMap) return;
    this.mapTimer = this.setTimer(() => {
      this.mapTimer = null;
      this.publishMap();
    }, MAP_PUBLISH_DELAY_MS);
  }

  private publishMap(): void {
    if (!this.onMap) return;
    const map: Record<string, string> = {};
    if (this.isCurrent()) for (const n of this.registry.mappedNotes()) map[n.relPath] = n.docId;
    // with the map, so a note the server has reads as such before any run or opening
    if (this.progress) {
      const states = mappedDocStates(Object.values(map), this.statedDocs, (docId) => this.registry.isPushed(docId), this.current?.docId ?? null);
      for (const [docId, state] of Object.entries(states)) this.progress.doc(docId, state);
      this.progress.flush();
    }
    this.onMap(map);
  }

  // --- registry pulls

  handleRegistryChanged(delayMs = REGISTRY_PULL_DELAY_MS): void {
    if (!this.live()) return;
    this.cancel("pullTimer");
    const scope = this.scope;
    this.pullTimer = this.setTimer(() => {
      this.pullTimer = null;
      if (!scope?.isCurrent()) return;
      // updates held for a missing file wait for this pass, not a later one
      const store = this.docStore;
      const held = store?.heldMark() ?? 0;
      void this.registry
        .pull()
        .finally(() => {
          if (scope.isCurrent() && this.docStore === store) store?.releaseHeld(held);
        })
        .then((changed) => {
          if (!scope.isCurrent()) return;
          // a note or folder the server could not be reached for waits for the next pass
          if (registrationWillRetry(this.registry.failures())) this.pullAgain(null);
          else this.pullFailures = 0;
          if (changed) {
            this.onRegistry();
            this.handleAttachmentChanged();
          }
          if (!this.uploader?.isRunning()) this.startContentRunIfNeeded();
        })
        .catch((e) => {
          if (scope.isCurrent() && !this.pullAgain(e)) console.error("[sync] registry pull failed", e);
        });
    }, delayMs);
  }

  // A pull right after the socket came back can meet a connection that is
  // not there yet, and nothing else would pull until the next notice: the
  // pull is tried again. False when it is not (the socket's return pulls).
  private pullAgain(error: unknown): boolean {
    const again = pullRetryDelay(error, this.pullFailures, this.vaultStatus === "synced");
    if (again === null) return false;
    if (this.pullTimer !== null) return true;
    this.pullFailures += 1;
    console.warn(`[sync] registry pull ${error === null ? "left items unregistered" : "failed"}; trying again in ${Math.round(again)} ms`, error ?? "");
    this.handleRegistryChanged(again);
    return true;
  }

  // --- local file changes

  handleLocalFilesChanged(changes: FileChange[], moves: readonly FileMove[] = []): void | Promise<void> {
    if (!this.live()) {
      if (!this.enabled && this.isCurrent()) this.startReports.push({ changes, moves });
      return;
    }
    // The watcher's pairs land first, so that no pass meanwhile writes the
    // old path back or registers the new one as another note.
    if (moves.length > 0) {
      const scope = this.scope!;
      return followWatchedMoves(this.registry, this.outsideMoveDocs(), () => scope.isCurrent(), moves)
        .catch((e) => console.error("[sync] move propagate failed", e))
        .then(() => {
          if (scope.isCurrent() && this.enabled) this.takeChanges(changes);
        });
    }
    const isMapped = (path: string) => this.registry.getMapping(path) !== null;
    const movedByUs = (path: string) => this.registry.isInboundMoving(path);
    if (!changes.some((c) => c.kind === "removed" && isMapped(c.path) && !movedByUs(c.path))) {
      this.takeChanges(changes);
      return;
    }
    // The moves land first, so that no pass meanwhile writes the old path
    // back or registers the new one as another note. The new paths are read
    // from the tree: a note moved into a new folder may be reported only as
    // that folder.
    const scope = this.scope!;
    void this.findMoves(scope, changes, isMapped)
      .then((moves) => this.followMoves(scope, moves))
      .catch((e) => console.error("[sync] move propagate failed", e))
      .then(() => {
        if (scope.isCurrent() && this.enabled) this.takeChanges(changes);
      });
  }

  // In the order they came, each move followed before the next report.
  private async followStartReports(scope: VaultScope): Promise<void> {
    const reports = this.startReports;
    this.startReports = [];
    for (const { changes, moves } of reports) {
      if (!scope.isCurrent() || this.scope !== scope || !this.enabled) return;
      await this.handleLocalFilesChanged(changes, moves);
    }
  }

  private async findMoves(scope: VaultScope, changes: FileChange[], isMapped: (path: string) => boolean): Promise<MoveCandidate[]> {
    const tree = await listTree(scope.vaultEpoch ?? undefined);
    if (!scope.isCurrent()) return [];
    const added = splitTree(tree)
      .notes.filter((path) => !isMapped(path))
      .map((path): FileChange => ({ path, kind: "modified" }));
    return moveCandidates([...changes.filter((c) => c.kind === "removed"), ...added], isMapped);
  }

  private async followMoves(scope: VaultScope, moves: MoveCandidate[]): Promise<void> {
    const epoch = scope.vaultEpoch ?? null;
    const io = this.io(epoch);
    for (const m of moves) {
      const mapping = this.registry.getMapping(m.from);
      if (!mapping || this.registry.getMapping(m.to) || this.registry.isInboundMoving(m.from)) continue;
      if (!m.sameName) {
        const [text, stored] = await Promise.all([io.readFile(m.to).catch(() => null), this.registry.storedText(mapping.docId, epoch)]);
        if (!scope.isCurrent()) return;
        if (text === null || stored === "" || text !== stored) continue;
      }
      await this.outsideMoveDocs().releaseDoc(mapping.docId);
      if (!scope.isCurrent()) return;
      await this.registry.renamePath(m.from, m.to);
      if (!scope.isCurrent()) return;
      if (this.registry.getMapping(m.to)?.docId === mapping.docId) this.notePathChanged(mapping.docId, m.from, m.to);
    }
  }

  // A report of a note this scope wrote is looked at first: when the file
  // still holds what was written, it is the echo of that write.
  private takeChanges(changes: FileChange[]): void {
    if (!this.live()) return;
    const own = this.ownWrites;
    const direct: FileChange[] = [];
    const maybeEchoes: FileChange[] = [];
    for (const change of changes) {
      if (change.kind === "removed") own.forget(change.path);
      else if (change.kind !== "tree" && own.mayEcho(change.path) && this.registry.getMapping(change.path)) maybeEchoes.push(change);
      else direct.push(change);
    }
    this.takeReportedChanges(direct);
    if (maybeEchoes.length === 0) return;
    const scope = this.scope!;
    this.echoChecks += 1;
    void this.withoutEchoes(scope, own, maybeEchoes)
      .then((changed) => {
        if (scope.isCurrent() && this.scope === scope) this.takeReportedChanges(changed);
      })
      .catch((e) => console.error("[sync] echo check failed", e))
      .finally(() => {
        if (this.ownWrites === own) this.echoChecks -= 1;
      });
  }

  private async withoutEchoes(scope: VaultScope, own: OwnWrites, changes: FileChange[]): Promise<FileChange[]> {
    const io = this.io(scope.vaultEpoch ?? null);
    const changed = new Array<boolean>(changes.length).fill(true);
    await runPool(
      changes,
      async (change, i) => {
        // an unreadable file is left to the push, which reports it
        const text = await io.readFile(change.path).catch(() => null);
        if (text !== null && scope.isCurrent()) changed[i] = !own.isEcho(change.path, await io.sha256(text));
      },
      { concurrency: REGISTRY_POOL_SIZE, shouldStop: () => !scope.isCurrent() },
    );
    return changes.filter((_, i) => changed[i]);
  }

  private takeReportedChanges(changes: FileChange[]): void {
    if (!this.live()) return;
    const scope = this.scope!;
    let needPull = false;
    for (const change of changes) {
      if (change.kind === "removed") continue;
      if (change.kind === "tree") {
        needPull = true;
        continue;
      }
      const mapping = this.registry.getMapping(change.path);
      if (!mapping) {
        needPull = true;
        continue;
      }
      const store = this.docStore;
      if (store?.suppressedDoc() === mapping.docId) continue;
      // the file changed again: only taking it in carries this change
      this.mergedChanges.delete(mapping.docId);
      this.localChanges.set(mapping.docId, change.path);
      this.armLocalPush(LOCAL_PUSH_DELAY_MS);
      const bridge = store?.peekResident(mapping.docId);
      if (bridge) {
        this.takeIn(bridge, scope).catch((e) => console.error("[sync] resident ingest failed", e));
      }
    }
    if (needPull) this.handleRegistryChanged();
  }

  // An empty placeholder never empties a document with text: the text is
  // written back, or the empty note would reach every member.
  private async takeIn(bridge: NoteBridge, scope: VaultScope): Promise<void> {
    if (bridge.text.length > 0) {
      const io = this.io(scope.vaultEpoch ?? null);
      const fileText = await io.readFile(bridge.path).catch(() => null);
      if (!scope.isCurrent()) return;
      if (writesTextBack({ fileText, docText: bridge.text.toString(), placeholder: this.registry.localBase(bridge.docId) === "" || bridge.knownFileText === "" })) {
        await io.writeFileAtomic(bridge.path, bridge.serialize());
        console.warn(`[sync] ${bridge.path} was empty on disk; its document's text was written back (doc ${bridge.docId})`);
        return;
      }
    }
    const changed = await bridge.ingestNow();
    if (changed && scope.isCurrent()) this.divergedDocs.add(bridge.docId);
  }

  private armLocalPush(ms: number): void {
    this.cancel("pushTimer");
    this.pushTimer = this.setTimer(() => {
      this.pushTimer = null;
      this.runLocalPush();
    }, ms);
  }

  private runLocalPush(): void {
    if (!this.live()) return;
    if (this.uploader?.isRunning()) {
      this.armLocalPush(LOCAL_PUSH_REARM_MS);
      return;
    }
    if (this.localChanges.size === 0) return;
    const notes: PushNote[] = [...this.localChanges].map(([docId, relPath]) => ({ docId, relPath }));
    this.localChanges.clear();
    this.mergedChanges.clear();
    const scope = this.scope!;
    const run = this.newRun(scope, notes, {
      force: true,
      ingestFromFile: true,
      mustConnect: (docId) => this.divergedDocs.has(docId),
      markRecent: true,
      onPushed: (docId) => this.divergedDocs.delete(docId),
    });
    void this.afterRun(scope, run, "[sync] local change push failed");
  }

  // --- content runs

  startContentRunIfNeeded(): void {
    if (!this.live() || this.uploader?.isRunning()) return;
    if (this.vaultEngine && !this.vaultEngine.backfillSettled()) return;
    // Comes after every update a teammate's typing sends: with nothing
    // unpushed and no note the server lacks, no note needs looking at.
    const idle = !this.registry.hasUnpushed() && this.serverEmpty.size === 0;
    const openDoc = this.current?.docId ?? null;
    const notes = idle ? [] : this.registry.mappedNotes();
    const work = notes.filter((n) => n.docId !== openDoc && (!this.registry.isPushed(n.docId) || this.serverEmpty.has(n.docId)));
    const scope = this.scope!;
    if (work.length === 0) {
      this.keepAgreedMoment();
      const stalled = this.channelStalled;
      this.channelStalled = false;
      const phase = this.progress?.snapshot().phase;
      if (phase !== "done" && !(phase === "error" && !stalled)) this.completeRun();
      return;
    }
    const run = this.newRun(scope, notes, {
      include: (docId) => this.serverEmpty.has(docId),
      priority: (docId) => this.serverEmpty.has(docId),
      markRecent: false,
      onPushed: (docId) => {
        this.divergedDocs.delete(docId);
        this.serverEmpty.delete(docId);
      },
    });
    this.bulkRun = this.afterRun(scope, run, "[sync] content sync failed", true);
    // The open note goes up through its own session, beside the run: the
    // count shows it too, and it is ticked once its session confirms it.
    const open = this.current?.docId ?? null;
    if (open !== null && !this.registry.isPushed(open) && notes.some((n) => n.docId === open)) {
      this.openCounted = open;
      this.progress?.addTotal(1);
    }
  }

  private newRun(
    scope: VaultScope,
    notes: PushNote[],
    o: {
      force?: boolean;
      ingestFromFile?: boolean;
      include?: (docId: string) => boolean;
      priority?: (docId: string) => boolean;
      mustConnect?: (docId: string) => boolean;
      markRecent: boolean;
      onPushed: (docId: string) => void;
    },
  ): ContentPushRun {
    const store = this.docStore!;
    const epoch = scope.vaultEpoch ?? null;
    const io = this.io(epoch);
    const vaultId = this.registry.vaultId!;
    const makeSession = this.deps.newSession ?? ((opts) => new NoteSyncSession(opts));
    // the run's sessions share one socket, which ends with the run
    const socket = new SharedNoteSocket();
    const deps: ContentPushDeps = {
      acquire: (docId, path) => store.promote(docId, path, { markRecent: o.markRecent, pin: true, seedFromFile: false }),
      release: (docId) => store.demote(docId),
      connect: ({ docId, vaultId: v, doc }) => makeSession({ api: this.api, doc, docId, vaultId: v, createProvider: socket.providers }),
      readFile: (path) => io.readFile(path),
      writeFile: (path, text) => io.writeFileAtomic(path, text),
      trashFile: (path) => this.trashFile(path, epoch),
      localBase: (docId) => this.registry.localBase(docId),
      createdHere: (docId) => this.registry.isCreatedHere(docId),
      onJoined: (docId) => this.registry.dropLocalBase(docId),
      onTrashed: (docId, path, movedTo) => this.trashed(docId, path, movedTo),
    };
    let run: ContentPushRun | null = null;
    run = new ContentPushRun({
      vaultId,
      notes,
      deps,
      isPushed: (docId) => this.registry.isPushed(docId),
      markPushed: (docId) => {
        this.registry.markPushed(docId);
        // A merge the store made before this push opened the document went up
        // with it (no merge is made while the document is resident): pushing
        // it again would only open every such note a second time.
        if (this.mergedChanges.delete(docId)) this.localChanges.delete(docId);
        o.onPushed(docId);
      },
      // also the note being opened, whose document the store has let go of
      skip: (docId) => docId === this.current?.docId || docId === store.suppressedDoc(),
      progress: this.progress ?? undefined,
      concurrency: SHARED_SOCKET_PUSH_POOL_SIZE,
      shouldStop: () => !scope.isCurrent() || this.uploader !== run,
      ...(o.force ? { force: true } : {}),
      ...(o.ingestFromFile ? { ingestFromFile: true } : {}),
      ...(o.include ? { include: o.include } : {}),
      ...(o.priority ? { priority: o.priority } : {}),
      ...(o.mustConnect ? { mustConnect: o.mustConnect } : {}),
    });
    this.uploader = run;
    this.runSockets.set(run, socket);
    return run;
  }

  private async afterRun(scope: VaultScope, run: ContentPushRun, failure: string, bulk = false): Promise<void> {
    try {
      let result: ContentPushResult;
      try {
        result = await run.run();
      } finally {
        this.runSockets.get(run)?.destroy();
        this.runSockets.delete(run);
      }
      if (!scope.isCurrent() || this.uploader !== run) return;
      // what did not go up waits for the next run, also after a restart
      for (const docId of run.unsettledDocs()) if (docId !== this.current?.docId) this.registry.markUnpushed(docId);
      this.keepAgreedMoment();
      await this.registry.flushCheckpoint();
      this.emitStatus();
      if (result.cancelled || !scope.isCurrent()) return;
      this.completeRun();
      if (bulk && this.serverEmptyTruncated && result.pushed > 0 && result.failed === 0) {
        this.serverEmptyTruncated = false;
        this.vaultEngine?.refresh();
      }
    } catch (e) {
      console.error(failure, e);
    }
  }

  private completeRun(): void {
    if (!this.isCurrent() || !this.progress) return;
    this.downloadPhase = false;
    this.channelStalled = false;
    this.cancel("watchdog");
    const failed = (this.uploader?.failedDocs().length ?? 0) > 0 || this.registry.hasFailures();
    // a change still queued goes up in the next push run, which completes the round
    if (!failed && this.localChanges.size > 0) return;
    this.progress.phase(failed ? "error" : "done");
    this.progress.flush();
  }

  // --- the download phase

  private beginDownloadPhase(): void {
    const p = this.vaultEngine?.inboundProgress() ?? { done: 0, total: 0 };
    this.lastInboundDone = p.done;
    this.lastInboundTotal = p.total;
    this.downloadPhase = true;
    const scope = this.scope;
    this.cancel("watchdog");
    this.watchdog = this.setTimer(() => {
      this.watchdog = null;
      if (!scope?.isCurrent() || !this.downloadPhase || this.vaultStatus === "synced") return;
      this.downloadPhase = false;
      this.channelStalled = true;
      this.progress?.phase("error");
      this.progress?.flush();
    }, DOWNLOAD_WATCHDOG_MS);
    this.progress?.phase("downloading", p.total - p.done);
  }

  private inboundProgress(done: number, total: number): void {
    if (!this.downloadPhase || !this.isCurrent() || !this.progress) return;
    if (total > this.lastInboundTotal) this.progress.addTotal(total - this.lastInboundTotal);
    for (let i = this.lastInboundDone; i < done; i++) this.progress.item("ok");
    this.lastInboundDone = Math.max(this.lastInboundDone, done);
    this.lastInboundTotal = Math.max(this.lastInboundTotal, total);
  }

  // --- the badge's actions

  retrySync(): void {
    if (!this.live() || this.uploader?.isRunning()) return;
    const scope = this.scope!;
    this.uploader = null;
    this.progress?.phase("registering", 0);
    this.progress?.flush();
    void this.registry
      .pull()
      .catch((e) => {
        console.error("[sync] manual retry pull failed", e);
        return false;
      })
      .then((changed) => {
        if (!scope.isCurrent()) return;
        if (changed) this.onRegistry();
        this.startContentRunIfNeeded();
      });
  }

  async setItemColor(path: string, color: string | null): Promise<void> {
    if (!this.enabled) return;
    await this.registry.setColor(path, color);
  }

  handleAttachmentChanged(): void {
    if (this.enabled) this.attachments?.scheduleReconcile();
  }

  // --- the open note

  willSync(path: string): boolean {
    return this.enabled && this.registry.getMapping(path) !== null;
  }

  // A mapped note opens under its document's id, the id the server knows it
  // by, once the store has let go of its copy: a second bridge under the
  // index's id would be a second history of the same note.
  async documentIdFor(path: string, noteId: string): Promise<string> {
    if (!this.enabled) return noteId;
    const mapping = this.registry.getMapping(path);
    if (!mapping) return noteId;
    const store = this.docStore;
    if (store) {
      store.setSuppressedDoc(mapping.docId);
      await store.release(mapping.docId);
    }
    return mapping.docId;
  }

  async openDoc(bridge: NoteBridge, path: string): Promise<OpenedDoc> {
    this.closeBinding();
    const mapping = this.enabled ? this.registry.getMapping(path) : null;
    if (!mapping) {
      this.docStore?.setSuppressedDoc(null);
      const awareness = new Awareness(bridge.doc);
      this.currentLocalAwareness = awareness;
      this.writeUser(awareness);
      return { awareness, readOnly: false, status: "offline" };
    }
    this.docStore?.setSuppressedDoc(mapping.docId);
    // A note that opens without text gets its server copy apart from it, so
    // the copy can be weighed against the file before either changes; so does
    // one whose stored text is a seed never joined with the server's copy.
    const base = this.registry.localBase(mapping.docId);
    const unjoined = base !== null && bridge.text.length > 0;
    const relay = bridge.text.length === 0 || unjoined ? new OpenRelay(bridge, unjoined) : null;
    const makeSession = this.deps.newSession ?? ((o) => new NoteSyncSession(o));
    let binding: Binding | null = null;
    const session = makeSession({
      api: this.api,
      doc: relay ? relay.doc : bridge.doc,
      docId: mapping.docId,
      vaultId: mapping.vaultId,
      onStatus: (status) => {
        if (binding) this.sessionStatus(binding, status);
      },
      onPending: (pending) => {
        this.activityListeners.onPending(pending);
        if (pending && binding) this.noteAway(binding);
      },
      onFlushed: () => {
        this.activityListeners.onFlushed();
        if (binding && this.bindingLive(binding) && binding.session.isSynced && !binding.session.readOnly && (binding.relay?.linked ?? true)) {
          this.registry.markPushed(binding.docId);
          this.emitStatus();
        }
      },
    });
    binding = {
      docId: mapping.docId,
      path,
      bridge,
      session,
      relay,
      storedHadContent: bridge.doc.store.clients.size > 0,
      seededText: unjoined ? base : null,
    };
    this.current = binding;
    this.docStatus = this.shownStatus(binding, session.status);
    this.emitStatus();
    this.reportOpenState(binding);
    void this.confirm(binding).catch((e) => console.error("[sync] confirming the open note failed", e));
    this.writeUser(session.awareness);
    return { awareness: session.awareness, readOnly: session.readOnly, status: this.docStatus };
  }

  closeCurrent(): void {
    this.closeBinding();
  }

  private closeBinding(): void {
    const b = this.current;
    if (b) {
      this.current = null;
      // what the session could not send goes up from the stored copy once the server is back
      if (this.enabled && (waitsAway(b.session) || (b.seededText !== null && !(b.relay?.linked ?? true)))) this.registry.markUnpushed(b.docId);
      try {
        b.session.destroy();
      } catch {
        // gone either way
      }
      b.relay?.close();
      this.activityListeners.onPending(false);
      this.docStatus = null;
      this.emitStatus();
    }
    this.currentLocalAwareness?.destroy();
    this.currentLocalAwareness = null;
    this.docStore?.setSuppressedDoc(null);
  }

  // Changes waiting while the server is away wait for it also after the note
  // is closed or the program ends.
  private noteAway(b: Binding): void {
    if (waitsAway(b.session) && this.bindingLive(b)) this.registry.markUnpushed(b.docId);
  }

  private bindingLive(b: Binding): boolean {
    return (this.scope === null || this.scope.isCurrent()) && this.current === b && this.enabled;
  }

  // Text typed on the file's copy while the server was away, not yet joined
  // with the server's copy.
  private typedOffline(b: Binding): boolean {
    return b.seededText !== null && !(b.relay?.linked ?? true) && b.bridge.text.toString() !== b.seededText;
  }

  private shownStatus(b: Binding, status: NoteSyncStatus): NoteSyncStatus {
    return shownSessionStatus(status, this.typedOffline(b));
  }

  private sessionStatus(b: Binding, status: NoteSyncStatus): void {
    if (this.current !== b) return;
    this.noteAway(b);
    this.docStatus = this.shownStatus(b, status);
    this.emitStatus();
    this.reportOpenState(b);
  }

  private reportOpenState(b: Binding): void {
    const state = reportableOpenState(this.docStatus ?? b.session.status, this.registry.isPushed(b.docId));
    if (state) this.progress?.doc(b.docId, state);
  }

  private async confirm(b: Binding): Promise<void> {
    const { session, bridge } = b;
    await session.whenSynced(this.deps.openSyncWaitMs ?? OPEN_SYNC_WAIT_MS);
    if (!this.bindingLive(b)) return;
    if (b.relay) {
      if (!session.isSynced) {
        // Offline the note stays editable on its file's text; the server's
        // copy is joined once it arrives.
        // the seed's own text, before anything typed after it
        let seeded: string | null = null;
        const grab = (_e: unknown, tr: { origin: unknown }) => {
          if (seeded === null && tr.origin === ORIGIN_DISK) seeded = bridge.text.toString();
        };
        bridge.text.observe(grab);
        try {
          if (await bridge.seedFromFileIfEmpty()) b.seededText = seeded ?? bridge.text.toString();
        } finally {
          bridge.text.unobserve(grab);
        }
        // kept with the vault, so that a copy closed before the server
        // answers is still joined, not doubled, when its server copy comes
        if (b.seededText !== null && this.registry.localBase(b.docId) === null) this.registry.setLocalBase(b.docId, b.seededText);
        if (!this.bindingLive(b)) return;
        while (!session.isSynced) {
          await session.whenSynced(OPEN_CONFIRM_WAIT_MS);
          if (!this.bindingLive(b)) return;
        }
      }
      if (!(await this.join(b))) return;
      if (!this.bindingLive(b)) return;
    }
    if (bridge.text.length === 0) await bridge.seedFromFileIfEmpty();
    if (!this.bindingLive(b) || !session.isSynced) return;
    if (!session.readOnly) {
      if (!(await session.whenFlushed(OPEN_CONFIRM_WAIT_MS))) return;
    }
    if (!this.bindingLive(b)) return;
    this.registry.markPushed(b.docId);
    this.progress?.doc(b.docId, "synced");
    if (this.openCounted === b.docId) {
      this.openCounted = null;
      if (this.uploader?.isRunning()) this.progress?.item("ok");
    }
    this.emitStatus();
  }

  // Joins the server's copy, held in the relay, with the note; false when it
  // must stay apart. The file is weighed and joined in the bridge's turn at
  // it, so an ingest of the same outside edit never merges it in again.
  private join(b: Binding): Promise<boolean> {
    return b.bridge.withFileTurn(() => this.joinInTurn(b));
  }

  private async joinInTurn(b: Binding): Promise<boolean> {
    const relay = b.relay!;
    const { bridge, session } = b;
    const serverText = relay.serverText();
    const epoch = this.scope?.vaultEpoch ?? null;
    const io = this.io(epoch);
    let target: string | null = null;
    let fileText: string;
    if (b.seededText !== null) {
      // a refusal must not discard what was typed meanwhile: it stays in
      // the file and the note shows "error"
      if (session.readOnly && this.typedOffline(b)) return false;
      const local = bridge.text.toString();
      fileText = b.seededText;
      // a placeholder's own base is older than the seed taken from it
      const base = this.registry.localBase(b.docId) ?? b.seededText;
      if (session.readOnly) target = serverText;
      else target = serverText.length === 0 ? local : threeWayMerge(base, serverText, local);
    } else {
      // a placeholder's file holds what was typed into it, whatever is stored
      const placeholder = this.registry.localBase(b.docId) !== null;
      fileText = b.storedHadContent && !placeholder ? "" : await io.readFile(bridge.path).catch(() => "");
      if (!this.bindingLive(b)) return false;
    }
    // A file no stored document holds is never overwritten by a different
    // server text: it goes to the trash first.
    const localBase = this.registry.localBase(b.docId);
    const plan = decideColdApply({ storedHadContent: b.storedHadContent, fileText, serverText, docText: bridge.text.toString(), localBase });
    if (plan === "join" && target === null && !session.readOnly) target = joinedText(localBase!, serverText, fileText);
    const replaces = (plan === "trash" || plan === "join") && (target === null || session.readOnly);
    if (replaces) {
      const movedTo = await this.trashFile(bridge.path, epoch);
      console.warn(`[sync] local copy differed from the server's; moved to ${movedTo} before writing the server's text: ${bridge.path} (doc ${b.docId})`);
      this.trashed(b.docId, bridge.path, movedTo);
      if (!this.bindingLive(b)) return false;
    }
    relay.link(target);
    // the file's text is in the note now: an ingest of it changes nothing
    if (plan === "join" && b.seededText === null && !replaces) await bridge.fileTakenIn(fileText);
    this.registry.dropLocalBase(b.docId);
    return true;
  }

  // A local copy the server's text replaced: the user hears where it went.
  private trashed(docId: string, path: string, movedTo: string): void {
    if (this.isCurrent()) this.deps.onTrashed?.(docId, path, movedTo);
  }

  // --- inbound host (the registry)

  async releaseDoc(docId: string): Promise<void> {
    if (this.current?.docId === docId) {
      this.closeBinding();
      await (this.deps.closeEditorBridge?.() ?? Promise.resolve());
    }
    await this.docStore?.release(docId);
  }

  notePathChanged(docId: string, from: string, to: string): void {
    this.docStore?.fileMoved(docId, to);
    this.inbound.onNotePathChanged(docId, from, to);
  }

  fileMoved(docId: string, _from: string, to: string): void {
    this.docStore?.fileMoved(docId, to);
  }

  // A move another program made: the file is at its new path already. The
  // open note lets go of it as before; a document the store holds (a push
  // run's) is not closed, since closing it would write its text at the old
  // path and bring that back: the registry's move points it at the new one.
  private outsideMoveDocs(): MoveDocs {
    return {
      releaseDoc: (docId) => (this.current?.docId === docId ? this.releaseDoc(docId) : Promise.resolve()),
      notePathChanged: (docId, from, to) => this.notePathChanged(docId, from, to),
    };
  }

  noteRemoved(docId: string, path: string, movedTo: string, why?: "deleted" | "revoked"): void {
    this.inbound.onNoteRemoved(docId, path, movedTo, why);
  }

  // --- presence

  setViewing(docId: string | null): void {
    this.viewingDocId = docId;
    this.pushPresence();
  }

  announcePresence(): void {
    this.pushPresence();
  }

  setPresenceStatus(status: ActivityStatus): void {
    this.activity = status;
    if (this.current) this.writeUser(this.current.session.awareness);
    if (this.currentLocalAwareness) this.writeUser(this.currentLocalAwareness);
    this.pushPresence();
  }

  private writeUser(awareness: Awareness): void {
    if (!this.presence) return;
    awareness.setLocalStateField("user", presenceUser(this.presence.id, this.presence.name, this.activity));
  }

  private pushPresence(): void {
    if (!this.vaultEngine || !this.presence) return;
    this.vaultEngine.setPresence(localPresence(this.presence.id, this.presence.name, this.activity, this.viewingDocId));
  }

  private clearVaultPresence(): void {
    if (this.vaultPresence.size === 0) return;
    this.vaultPresence.clear();
    this.onVaultPresence([]);
  }
}

// Local changes a session holds while its server is away (not while it is
// still connecting, when the count includes the opening sync itself).
// Changes this device made that the session could not hand over, so the
// note must go up again later from its stored copy.
export const waitsAway = (s: Pick<ManagedSession, "unsent" | "pending" | "isSynced" | "status">) => (s.unsent ?? s.pending) && !s.isSynced && s.status !== "connecting";

// The store keeps who edited a note last with plain fields.
function metaForStore(meta: Record<string, NoteMeta>): Record<string, NoteLastEdit> {
  const out: Record<string, NoteLastEdit> = {};
  for (const [path, m] of Object.entries(meta)) {
    const at = typeof m.at === "number" ? m.at : Date.parse(String(m.at));
    out[path] = { userId: m.userId ?? "", name: m.name ?? "", at: Number.isFinite(at) ? at : 0 };
  }
  return out;
}
