// What the registry holds for the bound vault: the two maps between paths
// and the server's ids, what the server has confirmed, the local bases and
// the baseline, the moves pending, and the failures of the last pass; with
// the small rules that keep them consistent. Each change is saved with the
// next checkpoint.
import type { LocalBases } from "../core/localBases";
import type { VaultScope } from "../core/vaultScope";
import type { DocMapping } from "../syncManager";
import type { PendingRename, RegistryCheckpoint } from "./checkpoint";
import type { CheckpointWriter } from "./checkpointWriter";
import type { FailureRecord } from "./context";
import { CountedMap, CountedSet } from "./countedCollections";
import { isAtOrBelow } from "./tree";

export const FILES_AGREED_STEP_MS = 60_000;

export class RegistryState {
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
  protected renaming = new Map<string, { from: string; to: string }>();
  // Counts renames of the tree's and of other programs' as they begin and
  // end. A pass that began before one of them may hold a tree or a listing
  // from before the move.
  localMoves = 0;
  failed: FailureRecord[] = [];
  bound: VaultScope | null = null;
  checkpoint: CheckpointWriter<RegistryCheckpoint> | null = null;
  pendingRenames = new Map<string, PendingRename>();
  protected onMapChanged: (() => void) | null = null;

  isStale(): boolean {
    return this.bound !== null && !this.bound.isCurrent();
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

  setMapListener(fn: (() => void) | null): void {
    this.onMapChanged = fn;
  }

  mapChanged(): void {
    this.onMapChanged?.();
  }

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

  // Everything dropped when the vault is let go; the checkpoint writer was
  // closed before.
  protected resetState(): void {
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
    this.failed = [];
    this.bound = null;
  }
}
