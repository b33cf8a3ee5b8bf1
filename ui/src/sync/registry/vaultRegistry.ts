// The one map between the synced vault's paths and the server's records.
// It binds a vault to its server vault (`reconcile`), reconciles the two in
// passes (`pull`, one at a time) and pushes the application's own creations,
// moves, deletions and colours to the server. Contents never pass through it.
import { listTree, setVaultConfig } from "../../commands";
import type { TreeNode } from "../../commands/types";
import { showToast } from "../../components/toast/toastStore";
import type { ServerClient } from "../../server/ServerClient";
import { checkpointBatchSize, checkpointDelayMs, type CheckpointWriter } from "./checkpointWriter";
import {
  newRegistryCheckpointer,
  type CheckpointFields,
  type PendingRename,
  type RegistryCheckpoint,
  type RegistryCheckpointSource,
} from "./checkpoint";
import { NoteMetaMemo, type NoteMeta } from "./noteMetaMemo";
import { ColorMemo } from "./colorMemo";
import { ListingMemo } from "./listingMemo";
import { NULL_PROGRESS_SINK, type ProgressSink } from "../core/progressSink";
import { syncStructure } from "./pass";
import { reconcileVault, type ReconcileRequest } from "./reconcile";
import * as ops from "./ops";
import { assertFullTree } from "./tree";
import { storedDocText } from "../../bridge/storedDocText";
import type { DocMapping, SyncRegistry } from "../syncManager";
import { vaultScopes, type VaultScope, type VaultScopeManager } from "../core/vaultScope";
import type { SyncedDigests } from "./syncedDigests";
import type { FailureKind, FailureRecord, InboundHost, RegistryContext } from "./context";
import { FILES_AGREED_STEP_MS, RegistryState } from "./registryState";

export type { FailureKind, FailureRecord, InboundHost, NoteMeta, PendingRename };

export interface VaultRegistryOptions {
  scopes?: VaultScopeManager;
  // The text of the document this device stores for a note, "" when none is
  // stored; what a note missing on disk is written back with.
  storedText?: (docId: string, epoch: number | null) => Promise<string>;
  retrySleep?: (ms: number, signal?: AbortSignal) => Promise<void>;
  random?: () => number;
  toast?: (text: string) => void;
}

export { FILES_AGREED_STEP_MS };

// Announced for the life of the page, across vaults.
const frozenRootAnnounced = new Set<string>();

export class VaultRegistry extends RegistryState implements SyncRegistry, RegistryCheckpointSource, RegistryContext {
  readonly api: ServerClient;
  readonly scopes: VaultScopeManager;
  readonly storedText: (docId: string, epoch: number | null) => Promise<string>;
  readonly retrySleep: ((ms: number, signal?: AbortSignal) => Promise<void>) | undefined;
  readonly random: (() => number) | undefined;
  private readonly toast: (text: string) => void;

  progress: ProgressSink = NULL_PROGRESS_SINK;
  // folder registrations waiting for the server, by path
  foldersRegistering = new Map<string, Promise<string | null>>();
  // the last write of the checkpointer that reset() closed; the next bind
  // reads the checkpoint only after it
  closingWrite: Promise<void> = Promise.resolve();
  host: InboundHost | null = null;
  private onNoteMeta: ((meta: Record<string, NoteMeta>) => void) | null = null;
  // what the listener was given last
  readonly noteMeta = new NoteMetaMemo();
  readonly colors = new ColorMemo();
  // what the last pass built from its listings
  readonly listings = new ListingMemo();
  private onColors: ((colors: Record<string, string>) => void) | null = null;
  private onOwnWrite: ((path: string, text: string) => Promise<void> | void) | null = null;
  private pullChain: Promise<boolean> = Promise.resolve(false);

  constructor(api: ServerClient, options: VaultRegistryOptions = {}) {
    super();
    this.api = api;
    this.scopes = options.scopes ?? vaultScopes;
    this.storedText = options.storedText ?? storedDocText;
    this.retrySleep = options.retrySleep;
    this.random = options.random;
    this.toast = options.toast ?? ((text) => void showToast(text, "error"));
  }

  // --- staleness and the scope's epoch

  readonly stopRun = (): boolean => this.isStale();

  get signal(): AbortSignal | undefined {
    return this.bound?.signal;
  }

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

  // --- wiring

  setProgressSink(sink: ProgressSink | null): void {
    this.progress = sink ?? NULL_PROGRESS_SINK;
  }

  setNoteMetaListener(fn: ((meta: Record<string, NoteMeta>) => void) | null): void {
    this.onNoteMeta = fn;
    this.noteMeta.forget();
  }

  setColorListener(fn: ((colors: Record<string, string>) => void) | null): void {
    this.onColors = fn;
    this.colors.forget();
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
    this.resetState();
    this.foldersRegistering = new Map();
    this.progress = NULL_PROGRESS_SINK;
    this.noteMeta.forget();
    this.colors.forget();
    this.listings.forget();
  }
}
