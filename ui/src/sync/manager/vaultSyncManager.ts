// The one object that runs a vault's synchronisation with the team server:
// it binds the vault to its server twin through the registry, keeps the
// vault socket and the document store running, gives the open note its live
// session, pushes notes that changed on disk, and reports progress, status
// and presence to the store through the listeners it set. What it holds for
// one vault is a VaultRun, made by enable and disposed by disable.
import type { Awareness } from "y-protocols/awareness";
import type { BridgeIo, NoteBridge } from "../../bridge/NoteBridge";
import { nativeBridgeIo } from "../../bridge/nativeBridgeIo";
import { trashNote } from "../../commands/commands";
import { trashStamp } from "../../commands/trashStamp";
import type { FileChange, FileMove } from "../../commands/types";
import { presenceUser } from "../../components/presence";
import type { OpenedDoc, PaneDocSync } from "../../editor/pane/docSync";
import type { ActivityStatus, NoteLastEdit, Session } from "../../store/types";
import { timersOf, type Timers } from "../core/timers";
import { vaultScopes as defaultScopes, type VaultScope, type VaultScopeManager } from "../core/vaultScope";
import type { VaultDocStore } from "../docs/vaultDocStore";
import { localPresence } from "../live/presenceMapping";
import { ManagerVoice } from "../live/voice";
import type { ContentPushRun } from "../push/contentPushRun";
import { VaultRegistry, type InboundHost } from "../registry/vaultRegistry";
import type { OutgoingVoiceHeader, VoiceFrame } from "../socket/vaultSyncFrames";
import type { BroadcastHandle, EnableOutcome, EnableRequest, SyncManager } from "../syncManager";
import { beginDownloadPhase, mutedSink, startContentRunIfNeeded, takeClosedEdits } from "./contentRuns";
import { followStartReports, handleLocalFilesChanged, retryStalledRun } from "./localChanges";
import type { SyncManagerDeps } from "./managerDeps";
import { ManagerListeners } from "./managerListeners";
import type { ManagerContext } from "./managerContext";
import { metaForStore } from "./noteMetaForStore";
import { OpenNote } from "./openNote";
import { PathMap } from "./pathMap";
import { retryNow, schedulePull } from "./registryPulls";
import { SyncProgress } from "./syncProgress";
import { syncStatusOf } from "./syncStatusRule";
import { startAttachments, startVaultEngine } from "./vaultEngine";
import { VaultRun } from "./vaultRun";

export { waitsAway, type ManagedSession, type SyncManagerDeps } from "./managerDeps";

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class VaultSyncManager extends ManagerListeners implements SyncManager, InboundHost, PaneDocSync, ManagerContext {
  readonly unavailable = null;
  readonly registry: VaultRegistry;
  readonly deps: SyncManagerDeps;

  private readonly scopes: VaultScopeManager;
  private readonly timers: Timers;
  // what the manager holds for the synced vault, from enable to disable
  run: VaultRun | null = null;
  private readonly note: OpenNote;
  private activity: ActivityStatus = "online";
  private readonly pathMap: PathMap;

  private readonly voice: ManagerVoice;

  constructor(deps: SyncManagerDeps) {
    super();
    this.deps = deps;
    this.scopes = deps.scopes ?? defaultScopes;
    this.registry = deps.registry ?? new VaultRegistry(deps.api, { scopes: this.scopes });
    this.timers = timersOf(deps.setTimeout, deps.clearTimeout);
    this.voice = new ManagerVoice(() => this.run?.vaultEngine ?? null, deps.voice);
    this.note = new OpenNote(this, { activity: () => this.activityListeners, writeUser: (a) => this.writeUser(a) });
    this.registry.setInboundHost(this);
    this.pathMap = new PathMap(this, this.timers);
    this.registry.setMapListener(() => this.pathMap.changed());
    this.registry.setNoteMetaListener((meta) => this.onNoteMeta(this.isCurrent() ? metaForStore(meta) : {}));
    this.registry.setColorListener((colors) => this.onColors(this.isCurrent() ? colors : {}));
    this.registry.setOwnWriteListener(async (path, text) => {
      const own = this.run?.ownWrites;
      if (own) own.wrote(path, await this.io(null).sha256(text));
    });
  }

  // --- listeners

  setVoiceListener(listener: (speakers: Array<Record<string, unknown>>) => void): void {
    this.voice.setListener((speakers) => listener(speakers.map((s) => ({ ...s }))));
  }
  setRegistryMapListener(listener: (map: Record<string, string>) => void): void {
    this.pathMap.listener = listener;
    this.pathMap.publish();
  }
  setNoteMetaListener(listener: (meta: Record<string, NoteLastEdit>) => void): void {
    this.onNoteMeta = listener;
    // a new listener has been given nothing yet: the next pass publishes
    this.registry.noteMeta.forget();
  }

  // --- state read by the neighbours

  get isEnabled(): boolean {
    return this.run?.enabled ?? false;
  }

  // the run's document store and content run, for tests that look inside
  private get docStore(): VaultDocStore | null {
    return this.run?.docStore ?? null;
  }

  protected get uploader(): ContentPushRun | null {
    return this.run?.uploader ?? null;
  }

  get bulkRun(): Promise<void> | null {
    return this.run?.bulkRun ?? null;
  }

  // What the automation handles report: the vault socket and the open note's session.
  engineState() {
    const engine = this.run?.vaultEngine;
    if (!engine) return null;
    const p = engine.inboundProgress();
    return { status: engine.getStatus(), done: p.done, total: p.total, queued: p.queued, backfillSettled: engine.backfillSettled(), hotSize: this.docStore?.hotSize() ?? 0 };
  }

  openSessionState() {
    const b = this.note.current;
    if (!b) return null;
    return { docId: b.docId, path: b.path, status: this.note.docStatus, pending: b.session.pending, isSynced: b.session.isSynced, readOnly: b.session.readOnly };
  }

  syncStatus(): string {
    return syncStatusOf(this.note.docStatus, this.run?.vaultStatus ?? "idle", this.localWaiting());
  }

  // A local change queued, or a note whose content the server has not confirmed.
  private localWaiting(): boolean {
    const run = this.run!;
    return this.isEnabled && (run.localChanges.size > 0 || run.echoChecks > 0 || this.registry.hasUnpushed());
  }

  isCurrent(): boolean {
    return this.run !== null && this.run.isCurrent();
  }

  live(): boolean {
    return this.isEnabled && this.isCurrent();
  }

  emitStatus(): void {
    this.onStatus(this.syncStatus());
  }

  openDocId(): string | null {
    return this.note.current?.docId ?? null;
  }

  hasOpenNote(): boolean {
    return this.note.current !== null;
  }

  refreshOpenAccess(): void {
    this.note.current?.session.refreshAccess();
  }

  // Every note the run writes is recorded before the write, so that the
  // watcher's report of it is known for an echo.
  io(epoch: number | null): BridgeIo {
    const io = (this.deps.bridgeIo ?? nativeBridgeIo)(epoch);
    const own = this.run?.ownWrites;
    if (!own) return io;
    return {
      ...io,
      writeFileAtomic: async (path, text) => {
        own.wrote(path, await io.sha256(text));
        return io.writeFileAtomic(path, text);
      },
    };
  }

  trashFile(path: string, epoch: number | null): Promise<string> {
    return this.deps.trashFile ? this.deps.trashFile(path, epoch) : trashNote(path, trashStamp(), epoch ?? undefined);
  }

  // A local copy the server's text replaced: the user hears where it went.
  trashed(docId: string, path: string, movedTo: string): void {
    if (this.isCurrent()) this.deps.onTrashed?.(docId, path, movedTo);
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
    const run = new VaultRun(scope, this.timers);
    this.run = run;
    const user = session.user;
    run.presence = { id: user.id, name: user.name || user.email };
    run.progress = new SyncProgress({
      onProgress: (snapshot) => this.onProgress(snapshot),
      onDocState: (states) => this.onDocState(states),
    });
    this.registry.setProgressSink(mutedSink(this, run.progress));
    try {
      const { seeded } = await this.registry.reconcile({ organizationId: orgId, vaultName: vault.name, seedIfEmpty: vault.seedIfEmpty });
      if (!scope.isCurrent() || this.run !== run) return { ok: false, reason: "vault changed", scope };
      await takeClosedEdits(this, scope).catch((e) => console.error("[sync] start scan failed", e));
      if (!scope.isCurrent() || this.run !== run) return { ok: false, reason: "vault changed", scope };
      run.enabled = true;
      startAttachments(this, scope);
      startVaultEngine(this, scope, () => this.voice.stopAll());
      beginDownloadPhase(this);
      void followStartReports(this, scope);
      return { ok: true, seeded, scope };
    } catch (e) {
      if (scope.isCurrent() && this.run === run) await this.disable();
      return { ok: false, reason: messageOf(e), scope };
    }
  }

  async disable(): Promise<void> {
    this.teardown();
    this.emitStatus();
  }

  private teardown(): void {
    const run = this.run;
    if (run) run.dispose(() => this.voice.stopAll(), () => this.clearVaultPresence());
    else this.voice.stopAll();
    this.note.close();
    this.registry.reset();
    run?.progress?.dispose();
    if (run) this.scopes.end();
    this.run = null;
    this.pathMap.clear();
    this.onNoteMeta({});
    this.onColors({});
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

  voiceSocketReady(): void {
    this.voice.socketReady();
  }

  startBroadcast(): Promise<BroadcastHandle> {
    return this.voice.startBroadcast();
  }

  emitVoiceSpeakers(): void {
    this.voice.emitVoiceSpeakers();
  }

  // One voice frame on the vault socket; false when it did not go out.
  sendVoice(header: OutgoingVoiceHeader, audio: Uint8Array): boolean {
    return this.run?.vaultEngine?.sendVoice(header, audio) ?? false;
  }

  // --- registry pulls

  handleRegistryChanged(delayMs?: number): void {
    schedulePull(this, () => this.onRegistry(), delayMs);
  }

  // --- local file changes and content runs

  handleLocalFilesChanged(changes: FileChange[], moves: readonly FileMove[] = []): void | Promise<void> {
    return handleLocalFilesChanged(this, changes, moves);
  }

  startContentRunIfNeeded(): void {
    startContentRunIfNeeded(this);
  }

  retryStalledRun(): void {
    retryStalledRun(this);
  }

  // --- the badge's actions

  retrySync(): void {
    retryNow(this, () => this.onRegistry());
  }

  async setItemColor(path: string, color: string | null): Promise<void> {
    if (!this.isEnabled) return;
    await this.registry.setColor(path, color);
  }

  handleAttachmentChanged(): void {
    if (this.isEnabled) this.run!.attachments?.scheduleReconcile();
  }

  // --- the open note

  willSync(path: string): boolean {
    return this.isEnabled && this.registry.getMapping(path) !== null;
  }

  // A mapped note opens under its document's id, the id the server knows it
  // by, once the store has let go of its copy: a second bridge under the
  // index's id would be a second history of the same note.
  async documentIdFor(path: string, noteId: string): Promise<string> {
    if (!this.isEnabled) return noteId;
    const mapping = this.registry.getMapping(path);
    if (!mapping) return noteId;
    const store = this.docStore;
    if (store) {
      store.setSuppressedDoc(mapping.docId);
      await store.release(mapping.docId);
    }
    return mapping.docId;
  }

  openDoc(bridge: NoteBridge, path: string): Promise<OpenedDoc> {
    return this.note.open(bridge, path);
  }

  closeCurrent(): void {
    this.note.close();
  }

  // --- inbound host (the registry)

  async releaseDoc(docId: string): Promise<void> {
    if (this.openDocId() === docId) {
      this.note.close();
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

  noteRemoved(docId: string, path: string, movedTo: string, why?: "deleted" | "revoked"): void {
    this.inbound.onNoteRemoved(docId, path, movedTo, why);
  }

  // --- presence

  setViewing(docId: string | null): void {
    if (this.run) this.run.viewingDocId = docId;
    this.pushPresence();
  }

  announcePresence(): void {
    this.pushPresence();
  }

  setPresenceStatus(status: ActivityStatus): void {
    this.activity = status;
    if (this.note.current) this.writeUser(this.note.current.session.awareness);
    if (this.note.localAwareness) this.writeUser(this.note.localAwareness);
    this.pushPresence();
  }

  private writeUser(awareness: Awareness): void {
    const presence = this.run?.presence;
    if (!presence) return;
    awareness.setLocalStateField("user", presenceUser(presence.id, presence.name, this.activity));
  }

  pushPresence(): void {
    const run = this.run;
    if (!run?.vaultEngine || !run.presence) return;
    run.vaultEngine.setPresence(localPresence(run.presence.id, run.presence.name, this.activity, run.viewingDocId));
  }

  clearVaultPresence(): void {
    const run = this.run;
    if (!run || run.vaultPresence.size === 0) return;
    run.vaultPresence.clear();
    this.onVaultPresence([]);
  }
}
