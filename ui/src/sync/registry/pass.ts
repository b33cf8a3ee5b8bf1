// One structure pass: apply the server's structural changes (inbound step),
// map the server's folders and notes, register what only this device has,
// write back mapped notes missing on disk, and record the new baseline.
import { isVaultMismatch, listNoteTitles, writeNoteIfMissing } from "../../commands";
import type { TreeNode } from "../../commands/types";
import type { FolderRecord, NoteRecord } from "../../server/records";
import { docIdOf, relPathOf } from "../../server/records";
import { applyInbound, type TitleEntry } from "./inbound/step";
import { serverFoldersView, serverNotesView, type ServerFolder, type ServerNote } from "./serverView";
import { followUnreportedFolderMoves, followUnreportedMoves } from "./passMoves";
import { serverMovedFolder } from "./moveSteps";
import { retryPendingRenames } from "./ops";
import { registrationCode } from "./register";
import { OverlaySet } from "./listingMemo";
import { mapListing } from "./mapListing";
import { folderLevels, lastSegment, parentPath, splitTree, type SplitTree } from "./tree";
import { errorCode, failureReason, isClientError, retryWithBackoff } from "../core/retry";
import { REGISTRY_POOL_SIZE, runPool } from "../core/runPool";
import type { DocMapping } from "../syncManager";
import type { RegistryContext } from "./context";

export type { ServerFolder, ServerNote };

// A pending move is kept only while the server still has its item at the
// old place: an item the server now lists elsewhere was moved again by
// someone else (theirs is newer), and one it no longer lists is gone or out
// of reach; either way this device's move is dropped.
export function settlePendingRenames(reg: RegistryContext, folders: readonly FolderRecord[], notes: readonly NoteRecord[]): void {
  if (reg.pendingRenames.size === 0) return;
  const serverPath = new Map<string, string>();
  for (const f of folders) if (typeof f?.id === "string" && typeof f.path === "string") serverPath.set(`folder:${f.id}`, f.path);
  for (const n of notes) {
    const id = docIdOf(n);
    const path = relPathOf(n);
    if (typeof id === "string" && typeof path === "string") serverPath.set(`note:${id}`, path);
  }
  for (const [key, rename] of [...reg.pendingRenames]) {
    if (serverPath.get(key) !== rename.from) reg.pendingRenames.delete(key);
  }
}

async function fetchTitles(reg: RegistryContext): Promise<TitleEntry[]> {
  const rows = await listNoteTitles(reg.epoch);
  return (Array.isArray(rows) ? rows : []).filter(
    (r): r is TitleEntry => typeof (r as TitleEntry)?.path === "string",
  );
}

// Whether every local note is mapped to a document of this vault: then the
// index's titles and identifiers have nothing to tell the inbound step.
const allMapped = (reg: RegistryContext, vaultId: string, split: SplitTree) =>
  split.notes.every((p) => reg.byPath.get(p)?.vaultId === vaultId);

function publishListeners(reg: RegistryContext, folders: ServerFolder[], notes: ServerNote[]): void {
  if (reg.hasMetaListener()) {
    const meta = reg.noteMeta.next(notes);
    if (meta !== null) reg.publishNoteMeta(meta);
  }
  if (reg.hasColorListener()) {
    const colors = reg.colors.next(folders, notes);
    if (colors !== null) reg.publishColors(colors);
  }
}

// How many times a pass starts over because the app or another program
// moved something while it ran; the last one runs through.
const PASS_ATTEMPTS = 3;

// `movesSeen`: the registry's count of local moves when `initialTree` was
// read. A pass over a tree or a listing from before a move would take the
// move's old place for new (and send the move back, or write the old files
// again); it starts over from a fresh tree and listing instead.
export async function syncStructure(reg: RegistryContext, vaultId: string, initialTree: TreeNode, movesSeen = reg.localMoves): Promise<boolean> {
  let tree = initialTree;
  let seen = movesSeen;
  let changed = false;
  for (let attempt = 1; ; attempt++) {
    const pass = await structurePass(reg, vaultId, tree, attempt < PASS_ATTEMPTS ? seen : null);
    changed ||= pass.changed;
    if (!pass.startOver || reg.stopRun()) return changed;
    console.warn(`[registry] something was moved while the pass ran; starting it over`);
    seen = reg.localMoves;
    tree = await reg.readFullTree();
    if (reg.stopRun()) return changed;
  }
}

async function structurePass(
  reg: RegistryContext,
  vaultId: string,
  initialTree: TreeNode,
  movesSeen: number | null,
): Promise<{ changed: boolean; startOver: boolean }> {
  const movedMeanwhile = () => movesSeen !== null && reg.localMoves !== movesSeen;
  const result = await passSteps(reg, vaultId, initialTree, movedMeanwhile);
  return typeof result === "boolean" ? { changed: result, startOver: false } : result;
}

async function passSteps(
  reg: RegistryContext,
  vaultId: string,
  initialTree: TreeNode,
  movedMeanwhile: () => boolean,
): Promise<boolean | { changed: boolean; startOver: true }> {
  let changed = false;
  reg.failed = [];
  const [folderRegistry, firstNotes] = await Promise.all([
    reg.api.listFolderRegistry(vaultId),
    reg.api.listNoteRegistry(vaultId),
  ]);
  if (reg.stopRun()) return changed;
  // Moves the server has not taken yet go first; one that lands now is still
  // read over this pass's listing, which was fetched before it.
  settlePendingRenames(reg, folderRegistry.folders, firstNotes.notes);
  const retried = await retryPendingRenames(reg, vaultId);
  const landed = retried.landed;
  if (reg.stopRun()) return changed;
  // The disk now matches this listing: a fresh one could name a move made
  // since, which materialising would write beside the note at its old path.
  const noteRegistry = firstNotes;
  // a move kept beside a taken path moved a file since the tree was read
  let split = splitTree(retried.movedDisk ? await reg.readFullTree() : initialTree);
  if (retried.movedDisk) changed = true;
  if (reg.stopRun()) return changed;
  reg.ensureCheckpointer();
  reg.tuneCheckpointBatch(reg.byPath.size);

  if (movedMeanwhile()) return { changed, startOver: true };
  const movedFolders = await followUnreportedFolderMoves(reg, vaultId, serverFoldersView(reg, folderRegistry.folders), split);
  if (reg.stopRun()) return changed;
  if (movedFolders.length > 0) changed = true;
  landed.push(...movedFolders);
  // The titles name the local notes' identifiers, for notes not mapped yet;
  // an idle pass of a large vault has none and does not read them.
  let titles: TitleEntry[] | null = allMapped(reg, vaultId, split) ? null : await fetchTitles(reg);
  if (reg.stopRun()) return changed;
  const folders = serverFoldersView(reg, folderRegistry.folders);
  const movesBefore = reg.hasMovesUnderWay();
  const inboundNotes = serverNotesView(reg, noteRegistry.notes);
  const inbound = await applyInbound(reg, {
    vaultId,
    split,
    onDisk: reg.listings.noteSet(split.notes),
    server: reg.listings.serverSide(inboundNotes),
    titles: titles ?? [],
    folders,
    notes: inboundNotes,
    noteTombstones: noteRegistry.tombstones,
    folderTombstones: folderRegistry.tombstones,
  });
  if (reg.stopRun()) return changed || inbound.changedDisk;
  if (inbound.changedDisk) {
    changed = true;
    split = splitTree(await reg.readFullTree());
    if (reg.stopRun()) return changed;
    titles = null;
  }
  reg.inboundSuppressed = inbound.suppress;
  if (movedMeanwhile()) return { changed, startOver: true };
  // read again only when a move of this device's may read the listing otherwise
  const notes = movesBefore || reg.hasMovesUnderWay() ? serverNotesView(reg, noteRegistry.notes) : inboundNotes;

  publishListeners(reg, folders, notes);
  const side = reg.listings.serverSide(notes);
  mapListing(reg, vaultId, folders, notes, side);
  // the paths mapped to the server's notes in this pass, and those registered
  const remembered = new OverlaySet(side.safePaths);

  // A note whose move the server has not taken yet is not new at its new path.
  const folderWork = split.folders.filter((f) => !reg.folderByPath.has(f.path) && !reg.isPendingTarget(f.path));
  let noteWork = split.notes.filter(
    (p) => !remembered.has(p) && !reg.inboundSuppressed.has(p) && !reg.isPendingTarget(p),
  );
  reg.sink.phase("registering", folderWork.length + noteWork.length);

  const retryOptions = {
    isTerminal: isClientError,
    shouldStop: reg.stopRun,
    signal: reg.signal,
    sleep: reg.retrySleep,
    random: reg.random,
  };
  for (const level of folderLevels(folderWork)) {
    if (reg.stopRun()) break;
    await runPool(
      level,
      async (folder) => {
        const result = await retryWithBackoff(
          () =>
            reg.api.createFolder({
              vaultId,
              name: folder.name,
              path: folder.path,
              parentId: reg.getFolderId(parentPath(folder.path)),
            }),
          retryOptions,
        );
        if (reg.stopRun()) return;
        const id = result.ok ? (result.value as { id?: unknown })?.id : undefined;
        if (typeof id === "string" && id !== "") {
          reg.folderByPath.set(folder.path, id);
          reg.checkpoint?.touch();
          reg.sink.item("ok");
          return;
        }
        const error = result.ok ? new Error("the server answered without a folder id") : result.error;
        reg.recordFailure({ kind: "folder", path: folder.path, docId: null, reason: failureReason(error), code: errorCode(error) });
        reg.sink.item("failed");
      },
      { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun, signal: reg.signal },
    );
  }

  if (reg.stopRun()) return changed;
  // After the folders, so a note moved into a new folder is moved under its id.
  if (noteWork.length > 0 && titles === null) {
    titles = await fetchTitles(reg);
    if (reg.stopRun()) return changed;
  }
  const titleByPath = new Map(noteWork.length > 0 ? (titles ?? []).map((t) => [t.path, t]) : []);
  const localIdOf = (path: string) => {
    const id = titleByPath.get(path)?.id;
    return typeof id === "string" && id !== "" ? id : null;
  };
  const onDisk = reg.listings.noteSet(split.notes);
  const missingOnDisk: Array<{ path: string; docId: string }> = [];
  for (const path of remembered) {
    const m = onDisk.has(path) ? undefined : reg.byPath.get(path);
    if (m !== undefined) missingOnDisk.push({ path, docId: m.docId });
  }
  const moved = await followUnreportedMoves(reg, vaultId, {
    missing: missingOnDisk,
    appeared: noteWork.map((path) => ({ path, localId: localIdOf(path) })),
  });
  if (moved.length > 0) {
    changed = true;
    for (const m of moved) remembered.delete(m.from), remembered.add(m.to), reg.sink.item("ok");
    const movedTo = new Set(moved.map((m) => m.to));
    noteWork = noteWork.filter((p) => !movedTo.has(p));
  }
  if (reg.stopRun()) return changed;

  // A mapped note missing on disk may still turn out to be this one, moved.
  const heldElsewhere = (docId: string) => {
    const at = reg.byDocId.get(docId);
    return at !== undefined && !onDisk.has(at);
  };
  if (noteWork.length > 0) {
    await runPool(
      noteWork,
      async (path) => {
        // The app may have moved a note here, or registered it, since the
        // list was made: that note is not new.
        if (reg.byPath.has(path) || reg.isPendingTarget(path)) {
          remembered.add(path);
          reg.sink.item("ok");
          return;
        }
        const entry = titleByPath.get(path);
        const localId = typeof entry?.id === "string" && entry.id !== "" ? entry.id : null;
        if (localId) reg.sink.doc(localId, "queued");
        const create = (docId: string | null) =>
          retryWithBackoff(
            () =>
              reg.api.createNote({
                vaultId,
                relPath: path,
                title: typeof entry?.title === "string" && entry.title ? entry.title : lastSegment(path),
                folderId: reg.getFolderId(parentPath(path)),
                docId,
              }),
            retryOptions,
          );
        let result = await create(localId);
        if (reg.stopRun()) return;
        if (!result.ok && localId !== null && registrationCode(result.error) === "doc_id_conflict" && !heldElsewhere(localId)) {
          // The server holds that identifier for another document (one
          // deleted, or a note this one was copied from): both are kept, and
          // this note is registered as a new document.
          console.warn(`[registry] ${path}: its identifier ${localId} is taken on the server; registered as a new note`);
          result = await create(null);
          if (reg.stopRun()) return;
        }
        const docId = result.ok ? docIdOf(result.value ?? {}) : undefined;
        if (typeof docId === "string" && docId !== "") {
          reg.setMapping(path, docId, vaultId);
          // a new document: a teammate's text that reaches the server
          // before this file's is joined with it, never put in its place
          reg.markCreatedHere(docId);
          remembered.add(path);
          reg.tuneCheckpointBatch(reg.byPath.size);
          reg.checkpoint?.touch();
          reg.sink.item("ok");
          return;
        }
        const error = result.ok ? new Error("the server answered without a document id") : result.error;
        reg.recordFailure({ kind: "note", path, docId: localId, reason: failureReason(error), code: registrationCode(error) });
        reg.sink.item("failed");
      },
      { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun, signal: reg.signal },
    );
  }
  if (reg.stopRun()) return changed;

  if (movedMeanwhile()) return { changed, startOver: true };
  // a note the app moved during the pass keeps the mapping the move gave it
  for (const path of reg.byPath.keys()) if (!remembered.has(path) && !reg.isPendingTarget(path)) reg.removeMapping(path);
  reg.prunePushed();
  reg.checkpoint?.touch();
  await reg.flushCheckpoint();
  if (reg.stopRun()) return changed;

  if (await materialise(reg, onDisk)) changed = true;
  if (reg.stopRun()) return changed;

  let baselineMoved = reg.baselineVaultId !== vaultId;
  for (const [docId, path] of reg.byDocId) {
    if (reg.baselineDocs.get(docId) === path) continue;
    reg.baselineDocs.set(docId, path);
    baselineMoved = true;
  }
  reg.baselineVaultId = vaultId;
  for (const key of landed) {
    const rename = reg.pendingRenames.get(key);
    reg.pendingRenames.delete(key);
    if (rename?.kind === "folder") serverMovedFolder(reg, rename.from, rename.to);
  }
  // the write above already holds an unchanged baseline (an idle pass writes once)
  if (baselineMoved || landed.length > 0) reg.checkpoint?.touch();
  await reg.flushCheckpoint();
  return changed;
}

// Mapped notes missing on disk are written back with the text this device
// stores for them. An empty file over a stored document would be taken in as
// "delete everything" and pushed to every member; only a note this device
// never stored gets an empty placeholder.
async function materialise(reg: RegistryContext, localNotes: ReadonlySet<string>): Promise<boolean> {
  let wrote = false;
  const missing: Array<[string, DocMapping]> = [];
  for (const entry of reg.byPath) if (!localNotes.has(entry[0]) && !reg.isPendingSource(entry[0])) missing.push(entry);
  reg.sink.addTotal(missing.length);
  await runPool(
    missing,
    async ([path, mapping]) => {
      let text: string;
      try {
        text = await reg.storedText(mapping.docId, reg.epoch);
        await reg.willWrite(path, text);
        if (reg.stopRun()) return;
        const written = await writeNoteIfMissing(path, text, reg.epoch);
        if (reg.stopRun()) return;
        if (written === true) {
          wrote = true;
          // what the user may type into it is theirs, to be joined with the
          // server's copy; kept by the checkpoint the pass writes at its end
          if (text === "") reg.localBases.set(mapping.docId, "");
        }
        reg.sink.item("ok");
      } catch (e) {
        if (isVaultMismatch(e) || reg.stopRun()) return;
        reg.recordFailure({ kind: "materialize", path, docId: mapping.docId, reason: failureReason(e), code: null });
        reg.sink.item("failed");
      }
    },
    { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun, signal: reg.signal },
  );
  return wrote;
}
