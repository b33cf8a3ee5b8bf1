// The one map between the synced vault's paths and the server's records.
// It binds a vault to its server vault (`reconcile`), reconciles the two in
// passes (`pull`, one at a time) and pushes the application's own creations,
// moves, deletions and colours to the server. Contents never pass through it.
import { listTree, setVaultConfig } from "../commands";
import type { TreeNode } from "../commands/types";
import { showToast } from "../components/toast/toastStore";
import type { ServerClient } from "../server/ServerClient";
import { checkpointBatchSize, checkpointDelayMs, type CheckpointWriter } from "./checkpointWriter";
import {
  newRegistryCheckpointer,
  type CheckpointFields,
  type PendingRename,
  type RegistryCheckpoint,
  type RegistryCheckpointSource,
} from "./registryCheckpoint";
import { CountedMap, CountedSet } from "./countedCollections";
import { NoteMetaMemo } from "./noteMetaMemo";
import { ListingMemo } from "./listingMemo";
import { NULL_PROGRESS_SINK, type ProgressSink } from "./progressSink";
import { syncStructure } from "./registryPass";
import { reconcileVault, type ReconcileRequest } from "./registryReconcile";
import * as ops from "./registryOps";
import { assertFullTree, isAtOrBelow } from "./registryTree";
import type { LocalBases } from "./localBases";
import { storedDocText } from "./storedDocText";
import type { DocMapping, SyncRegistry } from "./syncManager";
import { vaultScopes, type VaultScope, type VaultScopeManager } from "./vaultScope";
import type { SyncedDigests } from "./attachmentReconciler";

export type { PendingRename };

export type FailureKind = "folder" | "note" | "inbound" | "orphan" | "materialize";

export interface FailureRecord {
  kind: FailureKind;
  path: string;
  docId: string | null;
  reason: string;
  code: string | null;
}

export interface InboundHost {
  // awaited: closes the document when it is open or resident, so its file can move
  releaseDoc(docId: string): Promise<void>;
  notePathChanged(docId: string, from: string, to: string): void;
  // the maps followed a move the disk has already made: a document open on
  // the note must write at the new path, never bring the old one back
  fileMoved?(docId: string, from: string, to: string): void;
  noteRemoved(docId: string, path: string, trashPath: string, why?: "deleted" | "revoked"): void;
}

export interface NoteMeta {
  userId: string | null;
  name: string | null;
  at: unknown;
}

export interface VaultRegistryOptions {
  scopes?: VaultScopeManager;
  // The text of the document this device stores for a note, "" when none is
  // stored; what a note missing on disk is written back with.
  storedText?: (docId: string, epoch: number | null) => Promise<string>;
  retrySleep?: (ms: number) => Promise<void>;
  random?: () => number;
  toast?: (text: string) => void;
}

export const FILES_AGREED_STEP_MS = 60_000;

// Announced for the life of the page, across vaults.
const frozenRootAnnounced = new Set<string>();

export class VaultRegistry implements SyncRegistry, RegistryCheckpointSource {
  readonly api: ServerClient;
  readonly scopes: VaultScopeManager;
  readonly storedText: (docId: string, epoch: number | null) => Promise<string>;
  readonly retrySleep: ((ms: number) => Promise<void>) | undefined;
  readonly random: (() => number) | undefined;
  private readonly toast: (text: string) => void;

  progress: ProgressSink = NULL_PROGRESS_SINK;
  serverVaultId: string | null = null;
  organizationId: string | null = null;
  server: string | null = null;
  // what the checkpoint holds is kept in counted collections: a pass that
  // changed none of them does not rebuild it
  byPath: Map<string, DocMapping> = new CountedMap();
  byDocId = new Map<string, string>();
  folderByPath: Map<string, string> = new CountedMap();
  pushed: Set<string> = new CountedSet();
  localBases: LocalBases = new CountedMap();
  baselineDocs: Map<string, string> = new CountedMap();
  // kept with the checkpoint while not pushed: a restart must not forget
  // that a note's text was made here from nothing (see markCreatedHere)
  createdHere: Set<string> = new CountedSet();
  baselineVaultId: string | null = null;
  // the attachment reconciler's record, kept in the checkpoint
  syncedAttachments: Map<string, string> = new CountedMap();
  // kept with the checkpoint; see filesAgreed()
  filesAgreedAt: number | null = null;
  inboundSuppressed = new Set<string>();
  // old paths of the server's moves being carried out on disk right now
  inboundMoving = new Set<string>();
  private renaming = new Map<string, { from: string; to: string }>();
  // Counts renames of the tree's and of other programs' as they begin and
  // end. A pass that began before one of them may hold a tree or a listing
  // from before the move.
  localMoves = 0;
  // folder registrations waiting for the server, by path
  foldersRegistering = new Map<string, Promise<string | null>>();
  failed: FailureRecord[] = [];
  bound: VaultScope | null = null;
  checkpoint: CheckpointWriter<RegistryCheckpoint> | null = null;
  // the last write of the checkpointer that reset() closed; the next bind
  // reads the checkpoint only after it
  closingWrite: Promise<void> = Promise.resolve();
  host: InboundHost | null = null;
  pendingRenames = new Map<string, PendingRename>();
  private onMapChanged: (() => void) | null = null;
  private onNoteMeta: ((meta: Record<string, NoteMeta>) => void) | null = null;
  // what the listener was given last
  readonly noteMeta = new NoteMetaMemo();
  // what the last pass built from its listings
  readonly listings = new ListingMemo();
  private onColors: ((colors: Record<string, string>) => void) | null = null;
  private onOwnWrite: ((path: string, text: string) => Promise<void> | void) | null = null;
  private pullChain: Promise<boolean> = Promise.resolve(false);

  constructor(api: ServerClient, options: VaultRegistryOptions = {}) {
    this.api = api;
    this.scopes = options.scopes ?? vaultScopes;
    this.storedText = options.storedText ?? storedDocText;
    this.retrySleep = options.retrySleep;
    this.random = options.random;
    this.toast = options.toast ?? ((text) => void showToast(text, "error"));
  }

  // --- staleness and the scope's epoch

  isStale(): boolean {
    return this.bound !== null && !this.bound.isCurrent();
  }

  readonly stopRun = (): boolean => this.isStale();

  get epoch(): number | null {
    return this.bound?.vaultEpoch ?? null;
  }

  get sink(): ProgressSink {
    return this.isStale() ? NULL_PROGRESS_SINK : this.progress;
  }

  // --- queries (the store's SyncRegistry)

  get vaultId(): string | null {
    return this.serverVaultId;
  }

  getMapping(path: string): DocMapping | null {
    const m = this.byPath.get(path);
    return m ? { vaultId: m.vaultId, docId: m.docId } : null;
  }

  pathForDocId(docId: string): string | null {
    return this.byDocId.get(docId) ?? null;
  }

  mappedNotes(): Array<{ docId: string; relPath: string }> {
    return [...this.byDocId].map(([docId, relPath]) => ({ docId, relPath }));
  }

  getFolderId(path: string): string | null {
    if (path === "") return null;
    return this.folderByPath.get(path) ?? null;
  }

  isPushed(docId: string): boolean {
    return this.pushed.has(docId);
  }

  failures(): FailureRecord[] {
    return this.failed.map((f) => ({ ...f }));
  }

  hasFailures(): boolean {
    return this.failed.length > 0;
  }

  pendingMoves(): PendingRename[] {
    return [...this.pendingRenames.values()].map((p) => ({ ...p }));
  }

  // A path the pass is moving away from for the server: its removal is not
  // another program's move.
  isInboundMoving(path: string): boolean {
    return this.inboundMoving.has(path);
  }

  // True when a path is the source of a move the server has not taken yet
  // (or is still answering).
  isPendingSource(path: string): boolean {
    for (const p of this.pendingRenames.values()) if (isAtOrBelow(path, p.from)) return true;
    for (const p of this.renaming.values()) if (isAtOrBelow(path, p.from)) return true;
    return false;
  }

  isPendingTarget(path: string): boolean {
    for (const p of this.pendingRenames.values()) if (isAtOrBelow(path, p.to)) return true;
    for (const p of this.renaming.values()) if (isAtOrBelow(path, p.to)) return true;
    return false;
  }

  flushCheckpoint(): Promise<void> {
    return this.checkpoint ? this.checkpoint.flush() : Promise.resolve();
  }

  // --- wiring

  setProgressSink(sink: ProgressSink | null): void {
    this.progress = sink ?? NULL_PROGRESS_SINK;
  }

  setMapListener(fn: (() => void) | null): void {
    this.onMapChanged = fn;
  }

  setNoteMetaListener(fn: ((meta: Record<string, NoteMeta>) => void) | null): void {
    this.onNoteMeta = fn;
    this.noteMeta.forget();
  }

  setColorListener(fn: ((colors: Record<string, string>) => void) | null): void {
    this.onColors = fn;
  }

  setInboundHost(host: InboundHost | null): void {
    this.host = host;
  }

  // Hears each note text a pass is about to write, before it is written.
  setOwnWriteListener(fn: ((path: string, text: string) => Promise<void> | void) | null): void {
    this.onOwnWrite = fn;
  }

  async willWrite(path: string, text: string): Promise<void> {
    await this.onOwnWrite?.(path, text);
  }

  publishNoteMeta(meta: Record<string, NoteMeta>): void {
    this.onNoteMeta?.(meta);
  }

  publishColors(colors: Record<string, string>): void {
    this.onColors?.(colors);
  }

  hasMetaListener(): boolean {
    return this.onNoteMeta !== null;
  }

  hasColorListener(): boolean {
    return this.onColors !== null;
  }

  mapChanged(): void {
    this.onMapChanged?.();
  }

  // --- the maps

  // Keeps both maps one to one: a path or a document mapped elsewhere before
  // loses its old entry, so a path never names two documents.
  setMapping(path: string, docId: string, vaultId: string): void {
    const before = this.byPath.get(path);
    // the same mapping again is no change to announce
    if (before && before.docId === docId && before.vaultId === vaultId && this.byDocId.get(docId) === path) return;
    if (before && before.docId !== docId && this.byDocId.get(before.docId) === path) this.byDocId.delete(before.docId);
    const oldPath = this.byDocId.get(docId);
    if (oldPath !== undefined && oldPath !== path && this.byPath.get(oldPath)?.docId === docId) this.byPath.delete(oldPath);
    this.byPath.set(path, { vaultId, docId });
    this.byDocId.set(docId, path);
    this.mapChanged();
  }

  removeMapping(path: string): void {
    const m = this.byPath.get(path);
    if (!m) return;
    this.byPath.delete(path);
    if (this.byDocId.get(m.docId) === path) this.byDocId.delete(m.docId);
    this.mapChanged();
  }

  rebuildByDocId(): void {
    this.byDocId = new Map([...this.byPath].map(([path, m]) => [m.docId, path]));
  }

  prunePushed(): void {
    // deleting the entry being visited is safe while a set or map is walked
    for (const docId of this.pushed) {
      if (!this.byDocId.has(docId) && !this.baselineDocs.has(docId)) this.pushed.delete(docId);
    }
    for (const docId of this.localBases.keys()) if (!this.byDocId.has(docId)) this.localBases.delete(docId);
    for (const docId of this.createdHere) if (!this.byDocId.has(docId)) this.createdHere.delete(docId);
  }

  // The server confirmed the note's content. A local base stays until the
  // document holds content (dropLocalBase): a placeholder confirmed while
  // both copies were empty is still this device's, and what is typed into
  // it is joined with a teammate's text, not put in its place.
  // A mark lost in a crash only has the note looked at again, so it waits
  // longer before it is written (one arrives for every note in a first sync).
  markPushed(docId: string): void {
    if (this.pushed.has(docId)) return;
    this.pushed.add(docId);
    this.checkpoint?.touch(1, true);
  }

  // A local change the server has not confirmed: the next content run takes
  // it up, also after a restart.
  markUnpushed(docId: string): void {
    if (!this.pushed.delete(docId)) return;
    this.checkpoint?.touch();
  }

  // Any mapped note whose content the server has not confirmed.
  hasUnpushed(): boolean {
    for (const docId of this.byDocId.keys()) if (!this.pushed.has(docId)) return true;
    return false;
  }

  // Files and documents agreed up to `at`: only a file changed later is
  // compared at the next start. The moment never goes back, and moves on
  // only in steps: each move rewrites the whole checkpoint (large in a
  // large vault, and asked for at every quiet moment of the vault socket),
  // while a moment kept a little early only has a few more files compared.
  filesAgreed(at: number): void {
    if (this.filesAgreedAt !== null && at < this.filesAgreedAt + FILES_AGREED_STEP_MS) return;
    this.filesAgreedAt = at;
    this.persist();
  }

  localBase(docId: string): string | null {
    return this.localBases.get(docId) ?? null;
  }

  // Notes this device registered as new documents whose document has not
  // taken in content since: their file's text was made from nothing.
  // The registering pass touches the checkpoint itself.
  markCreatedHere(docId: string): void {
    this.createdHere.add(docId);
  }

  isCreatedHere(docId: string): boolean {
    return this.createdHere.has(docId);
  }

  setLocalBase(docId: string, base: string): void {
    if (this.localBases.get(docId) === base) return;
    this.localBases.set(docId, base);
    this.checkpoint?.touch();
  }

  dropLocalBase(docId: string): void {
    const created = this.createdHere.delete(docId);
    if (this.localBases.delete(docId) || created) this.checkpoint?.touch();
  }

  persist(): void {
    if (!this.isStale() && this.serverVaultId) this.checkpoint?.touch();
  }

  // --- failures

  recordFailure(failure: FailureRecord): void {
    this.failed.push(failure);
    if (failure.code === "root_frozen" && !frozenRootAnnounced.has(failure.path)) {
      frozenRootAnnounced.add(failure.path);
      this.toast(`"${failure.path}" can't sync — this vault's root is frozen. Move it into a folder to sync it.`);
    }
    if (failure.docId) this.sink.doc(failure.docId, "error");
    console.warn(`[registry] ${failure.kind} ${failure.path} failed — ${failure.reason}`);
  }

  // What the user must hear of: shown as a toast.
  report(text: string): void {
    this.toast(text);
  }

  // --- the checkpoint

  boundScope(): VaultScope | null {
    return this.bound;
  }

  checkpointFields(): CheckpointFields {
    return {
      organizationId: this.organizationId,
      server: this.server,
      serverVaultId: this.serverVaultId,
      byPath: this.byPath,
      folderByPath: this.folderByPath,
      pushed: this.pushed,
      localBases: this.localBases,
      createdHere: this.createdHere,
      baselineDocs: this.baselineVaultId === null ? null : this.baselineDocs,
      pendingRenames: this.pendingRenames.values(),
      attachments: this.syncedAttachments,
      filesAgreedAt: this.filesAgreedAt,
    };
  }

  // The attachment record as the reconciler of the bound scope reaches it; a
  // change is saved with the next checkpoint, and a late one from an ended
  // scope is dropped.
  attachmentDigests(): SyncedDigests {
    const bound = this.bound;
    const live = () => bound !== null && this.bound === bound && !this.isStale();
    const empty: ReadonlyMap<string, string> = new Map();
    return {
      all: () => (live() ? this.syncedAttachments : empty),
      set: (path, sha256) => {
        if (!live() || this.syncedAttachments.get(path) === sha256) return;
        this.syncedAttachments.set(path, sha256);
        this.persist();
      },
      forget: (path) => {
        if (live() && this.syncedAttachments.delete(path)) this.persist();
      },
    };
  }

  newCheckpointer(): CheckpointWriter<RegistryCheckpoint> {
    this.checkpoint?.dispose();
    // A pass flushes twice even when nothing changed; the same text is not
    // written again, so an idle pass costs no file write.
    let written: string | null = null;
    this.checkpoint = newRegistryCheckpointer(this, this.byPath.size, {
      setConfig: async (content, epoch) => {
        if (content === written) return;
        await setVaultConfig(content, epoch);
        written = content;
      },
    });
    return this.checkpoint;
  }

  // A registry that grows while it registers writes its ever larger
  // checkpoint less often.
  tuneCheckpointBatch(n: number): void {
    this.checkpoint?.setEveryItems(checkpointBatchSize(n));
    this.checkpoint?.setLazyMs(checkpointDelayMs(n));
  }

  ensureCheckpointer(): CheckpointWriter<RegistryCheckpoint> {
    return this.checkpoint ?? this.newCheckpointer();
  }

  async readFullTree(): Promise<TreeNode> {
    const tree = await listTree(this.epoch);
    assertFullTree(tree);
    return tree;
  }

  // --- reconciliation

  // Binds the registry to the current scope, chooses or creates the server
  // vault and runs the first pass.
  reconcile(request: ReconcileRequest): Promise<{ seeded: boolean }> {
    return reconcileVault(this, request);
  }

  // One more pass, after every earlier one has settled; each caller gets its own result.
  pull(): Promise<boolean> {
    const run = this.pullChain.then(() => this.pullOnce());
    this.pullChain = run.catch(() => false);
    return run;
  }

  private async pullOnce(): Promise<boolean> {
    if (this.isStale() || !this.serverVaultId) return false;
    const vaultId = this.serverVaultId;
    const moves = this.localMoves;
    const tree = await this.readFullTree();
    if (this.isStale() || this.serverVaultId !== vaultId) return false;
    return syncStructure(this, vaultId, tree, moves);
  }

  // --- local operations (the store and the tree call these)

  registerNote(path: string, title: string, docId?: string | null): Promise<DocMapping | null> {
    return ops.registerNote(this, path, title, docId ?? null);
  }

  registerFolder(path: string, name: string): Promise<string | null> {
    return ops.registerFolder(this, path, name);
  }

  renamePath(from: string, to: string): Promise<void> {
    // The watcher reports the same move moments later, maybe before the
    // server has answered: it is this one, not another to send.
    // A pass meanwhile must neither register the new path nor write the old
    // one back: the rename counts as pending until the server has answered.
    const key = `${from}\n${to}`;
    this.renaming.set(key, { from, to });
    this.localMoves += 1;
    return ops.renamePath(this, from, to).finally(() => {
      this.renaming.delete(key);
      this.localMoves += 1;
    });
  }

  isRenaming(from: string, to: string): boolean {
    return this.renaming.has(`${from}\n${to}`);
  }

  renamesUnderWay(): Array<{ from: string; to: string }> {
    return [...this.renaming.values()];
  }

  // Whether any move of this device's is pending or still being answered.
  hasMovesUnderWay(): boolean {
    return this.pendingRenames.size > 0 || this.renaming.size > 0;
  }

  deletePath(path: string): Promise<void> {
    return ops.deletePath(this, path);
  }

  setColor(path: string, color: string | null): Promise<boolean> {
    return ops.setColor(this, path, color);
  }

  reset(): void {
    // what the writer still holds is written before the fields are dropped
    if (this.checkpoint) this.closingWrite = this.checkpoint.close();
    this.checkpoint = null;
    this.serverVaultId = null;
    this.organizationId = null;
    this.server = null;
    this.byPath = new CountedMap();
    this.byDocId = new Map();
    this.folderByPath = new CountedMap();
    this.pushed = new CountedSet();
    this.localBases = new CountedMap();
    this.baselineDocs = new CountedMap();
    this.createdHere = new CountedSet();
    this.baselineVaultId = null;
    this.syncedAttachments = new CountedMap();
    this.filesAgreedAt = null;
    this.inboundSuppressed = new Set();
    this.inboundMoving = new Set();
    this.pendingRenames = new Map();
    this.foldersRegistering = new Map();
    this.failed = [];
    this.bound = null;
    this.progress = NULL_PROGRESS_SINK;
    this.noteMeta.forget();
    this.listings.forget();
  }
}
