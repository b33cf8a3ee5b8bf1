// What the registry's passes and operations read and write of it: the maps,
// the pending moves and the baseline, the bound scope and the server, the
// listeners they publish to. The registry is the one implementation; a pass
// sees none of its public operations, so none can call back into it.
import type { TreeNode } from "../../commands/types";
import type { ServerClient } from "../../server/ServerClient";
import type { LocalBases } from "../core/localBases";
import type { ProgressSink } from "../core/progressSink";
import type { VaultScope, VaultScopeManager } from "../core/vaultScope";
import type { DocMapping } from "../syncManager";
import type { PendingRename, RegistryCheckpoint } from "./checkpoint";
import type { CheckpointWriter } from "./checkpointWriter";
import type { ListingMemo } from "./listingMemo";
import type { NoteMeta, NoteMetaMemo } from "./noteMetaMemo";
import type { ColorMemo } from "./colorMemo";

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

export interface RegistryContext {
  readonly api: ServerClient;
  readonly scopes: VaultScopeManager;
  readonly storedText: (docId: string, epoch: number | null) => Promise<string>;
  readonly retrySleep: ((ms: number, signal?: AbortSignal) => Promise<void>) | undefined;
  readonly random: (() => number) | undefined;

  serverVaultId: string | null;
  organizationId: string | null;
  server: string | null;
  byPath: Map<string, DocMapping>;
  byDocId: Map<string, string>;
  folderByPath: Map<string, string>;
  pushed: Set<string>;
  localBases: LocalBases;
  baselineDocs: Map<string, string>;
  createdHere: Set<string>;
  baselineVaultId: string | null;
  syncedAttachments: Map<string, string>;
  filesAgreedAt: number | null;
  inboundSuppressed: Set<string>;
  inboundMoving: Set<string>;
  foldersRegistering: Map<string, Promise<string | null>>;
  failed: FailureRecord[];
  bound: VaultScope | null;
  checkpoint: CheckpointWriter<RegistryCheckpoint> | null;
  closingWrite: Promise<void>;
  host: InboundHost | null;
  pendingRenames: Map<string, PendingRename>;
  // renames of the tree's and other programs', counted as they begin and end
  readonly localMoves: number;
  readonly noteMeta: NoteMetaMemo;
  readonly colors: ColorMemo;
  readonly listings: ListingMemo;

  // the bound scope ended: every pass and operation gives up
  isStale(): boolean;
  readonly stopRun: () => boolean;
  // the bound scope's, aborted when it ends
  readonly signal: AbortSignal | undefined;
  readonly epoch: number | null;
  // the progress sink, silent once the scope ended
  readonly sink: ProgressSink;

  getMapping(path: string): DocMapping | null;
  getFolderId(path: string): string | null;
  setMapping(path: string, docId: string, vaultId: string): void;
  removeMapping(path: string): void;
  rebuildByDocId(): void;
  prunePushed(): void;
  markCreatedHere(docId: string): void;
  mapChanged(): void;

  isPendingSource(path: string): boolean;
  isPendingTarget(path: string): boolean;
  hasMovesUnderWay(): boolean;
  renamesUnderWay(): Array<{ from: string; to: string }>;

  publishNoteMeta(meta: Record<string, NoteMeta>): void;
  publishColors(colors: Record<string, string>): void;
  // a note text the pass is about to write
  willWrite(path: string, text: string): Promise<void>;
  hasMetaListener(): boolean;
  hasColorListener(): boolean;

  recordFailure(failure: FailureRecord): void;
  report(text: string): void;

  persist(): void;
  flushCheckpoint(): Promise<void>;
  newCheckpointer(): CheckpointWriter<RegistryCheckpoint>;
  ensureCheckpointer(): CheckpointWriter<RegistryCheckpoint>;
  tuneCheckpointBatch(n: number): void;
  readFullTree(): Promise<TreeNode>;
}
