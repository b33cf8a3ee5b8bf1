// The application's own changes pushed to the server one by one: a created
// note or folder, a rename or move, a deletion, a colour. Each gives up
// without touching the maps when its vault scope ended or the registry was
// bound to another server vault while the call was under way.
import { ApiError, isApiError } from "../../server/apiError";
import { docIdOf } from "../../server/records";
import { CountedMap } from "./countedCollections";
import { errorCode, failureReason } from "../core/retry";
import { isAtOrBelow, lastSegment, parentPath, rebasePath } from "./tree";
import type { DocMapping } from "../syncManager";
import { resolveRenameConflict } from "./renameConflict";
import type { PendingRename, VaultRegistry } from "./vaultRegistry";

// The code a failed registration is recorded with: a 409 without a code is a
// document id the server already holds.
export function registrationCode(error: unknown): string | null {
  const code = errorCode(error);
  if (code === null && error instanceof ApiError && error.status === 409) return "doc_id_conflict";
  return code;
}

const gaveUp = (reg: VaultRegistry, vaultId: string) => reg.isStale() || reg.serverVaultId !== vaultId;

export async function registerNote(
  reg: VaultRegistry,
  path: string,
  title: string,
  docId: string | null,
): Promise<DocMapping | null> {
  if (reg.isStale() || !reg.serverVaultId) return null;
  const existing = reg.getMapping(path);
  if (existing) return existing;
  const vaultId = reg.serverVaultId;
  let answer: Record<string, unknown>;
  try {
    answer = await reg.api.createNote({
      vaultId,
      relPath: path,
      title,
      folderId: reg.getFolderId(parentPath(path)),
      docId,
    });
  } catch (e) {
    if (gaveUp(reg, vaultId)) return null;
    reg.recordFailure({ kind: "note", path, docId, reason: failureReason(e), code: registrationCode(e) });
    return null;
  }
  if (gaveUp(reg, vaultId)) return null;
  const id = docIdOf(answer);
  if (typeof id !== "string" || id === "") {
    reg.recordFailure({ kind: "note", path, docId, reason: "the server answered without a document id", code: null });
    return null;
  }
  reg.setMapping(path, id, vaultId);
  reg.persist();
  return { vaultId, docId: id };
}

// Moves sent side by side may need the same new folder: it is created once.
export function registerFolder(reg: VaultRegistry, path: string, name: string): Promise<string | null> {
  const under = reg.foldersRegistering.get(path);
  if (under) return under;
  const call = createFolderOnce(reg, path, name).finally(() => {
    if (reg.foldersRegistering.get(path) === call) reg.foldersRegistering.delete(path);
  });
  reg.foldersRegistering.set(path, call);
  return call;
}

async function createFolderOnce(reg: VaultRegistry, path: string, name: string): Promise<string | null> {
  if (reg.isStale() || !reg.serverVaultId) return null;
  const existing = reg.getFolderId(path);
  if (existing) return existing;
  const vaultId = reg.serverVaultId;
  let answer: { id?: unknown };
  try {
    answer = await reg.api.createFolder({ vaultId, name, path, parentId: reg.getFolderId(parentPath(path)) });
  } catch (e) {
    if (gaveUp(reg, vaultId)) return null;
    reg.recordFailure({ kind: "folder", path, docId: null, reason: failureReason(e), code: errorCode(e) });
    return null;
  }
  if (gaveUp(reg, vaultId)) return null;
  if (typeof answer?.id !== "string" || answer.id === "") {
    reg.recordFailure({ kind: "folder", path, docId: null, reason: "the server answered without a folder id", code: null });
    return null;
  }
  reg.folderByPath.set(path, answer.id);
  reg.persist();
  return answer.id;
}

// Every key at or below `from` in both maps moved below `to`.
function rekey(reg: VaultRegistry, from: string, to: string): void {
  reg.folderByPath = new CountedMap([...reg.folderByPath].map(([p, id]) => [rebasePath(p, from, to) ?? p, id]));
  reg.byPath = new CountedMap([...reg.byPath].map(([p, m]) => [rebasePath(p, from, to) ?? p, m]));
  reg.rebuildByDocId();
}

const pendingKey = (kind: PendingRename["kind"], id: string) => `${kind}:${id}`;

// The server call of one move. A destination folder the server does not
// hold yet (made by another program, or its registration failed) is
// registered first, shallowest first: sent with no parent, the item would
// land elsewhere in the server's tree than on this disk. A parent that cannot
// be registered keeps the move pending.
export async function sendRename(reg: VaultRegistry, rename: PendingRename): Promise<unknown> {
  const missing: string[] = [];
  for (let p = parentPath(rename.to); p !== "" && !reg.folderByPath.has(p); p = parentPath(p)) missing.unshift(p);
  for (const p of missing) {
    if ((await registerFolder(reg, p, lastSegment(p))) === null) throw new Error(`the folder ${p} is not on the server yet`);
  }
  const parentId = reg.getFolderId(parentPath(rename.to));
  if (rename.kind === "folder") {
    return reg.api.updateFolder(rename.id, { name: lastSegment(rename.to), path: rename.to, parentId });
  }
  return reg.api.updateNote(rename.id, { relPath: rename.to, folderId: parentId });
}

export async function renamePath(reg: VaultRegistry, from: string, to: string): Promise<void> {
  if (reg.isStale() || !reg.serverVaultId || from === to) return;
  const vaultId = reg.serverVaultId;
  const folderId = reg.folderByPath.get(from);
  const note = folderId === undefined ? reg.byPath.get(from) : undefined;
  if (folderId === undefined && !note) return;
  const kind = folderId !== undefined ? "folder" : "note";
  const id = folderId ?? note!.docId;
  const key = pendingKey(kind, id);
  // A move of an item whose earlier move is still pending replaces it; the
  // server still has the item at the first move's source.
  const earlier = reg.pendingRenames.get(key);
  const rename: PendingRename = { kind, id, from: earlier?.from ?? from, to };
  // The disk already moved. The move is kept pending, and written down,
  // before the server hears of it: a program closed or killed while the call
  // is under way sends it again at its next start instead of bringing the
  // note back at the old path.
  reg.pendingRenames.set(key, rename);
  applyMove(reg, kind, from, to);
  await reg.flushCheckpoint();
  if (gaveUp(reg, vaultId)) return;
  try {
    await sendRename(reg, rename);
  } catch (e) {
    if (gaveUp(reg, vaultId)) return;
    console.warn(`[registry] ${kind === "folder" ? "updateFolder" : "updateNote"} failed`, from, e);
    if (isApiError(e, 404)) {
      // the server no longer has the item: nothing of this move is kept
      if (reg.pendingRenames.get(key) === rename) {
        if (earlier) reg.pendingRenames.set(key, earlier);
        else reg.pendingRenames.delete(key);
      }
      applyMove(reg, kind, to, from, false);
      return;
    }
    // Kept pending. A path the server holds for another item (409) is
    // resolved by the next pass, once the caller has done with the move.
    return;
  }
  if (gaveUp(reg, vaultId)) return;
  confirmRename(reg, key, rename);
}

// The server took a move: its record is forgotten, unless a later move of
// the same item replaced it and is still to be sent.
export function confirmRename(reg: VaultRegistry, key: string, rename: PendingRename): void {
  if (reg.pendingRenames.get(key) === rename) reg.pendingRenames.delete(key);
  if (rename.kind === "folder") serverMovedFolder(reg, rename.from, rename.to);
  reg.persist();
}

// The server moves a folder's contents with it: pending moves of items
// inside now start from the folder's new place there.
export function serverMovedFolder(reg: VaultRegistry, from: string, to: string): void {
  for (const p of reg.pendingRenames.values()) p.from = rebasePath(p.from, from, to) ?? p.from;
}

// `filesMoved`: the disk already holds the item at `to`, so the documents
// open on its notes are told to write there (false when a move is undone in
// the maps only).
export function applyMove(reg: VaultRegistry, kind: PendingRename["kind"], from: string, to: string, filesMoved = true): void {
  if (kind === "folder") {
    const notes = filesMoved ? [...reg.byPath].filter(([p]) => isAtOrBelow(p, from)).map(([p, m]) => [m.docId, p] as const) : [];
    rekey(reg, from, to);
    for (const [docId, p] of notes) reg.host?.fileMoved?.(docId, p, to + p.slice(from.length));
    // pending moves of items inside the folder now start from its new place
    for (const p of reg.pendingRenames.values()) p.to = rebasePath(p.to, from, to) ?? p.to;
    reg.persist();
    reg.mapChanged();
    return;
  }
  const m = reg.byPath.get(from);
  if (!m) return;
  reg.removeMapping(from);
  reg.setMapping(to, m.docId, m.vaultId);
  if (filesMoved) reg.host?.fileMoved?.(m.docId, from, to);
  reg.persist();
}

// Pending moves, retried at the start of a pass. One the server still
// refuses stays pending and is recorded; one the server no longer knows is
// dropped; one whose new path the server holds for another item is kept
// beside it under a free name; the keys of those that landed are answered,
// for the pass to drop once it is done reading its listing.
export async function retryPendingRenames(reg: VaultRegistry, vaultId: string): Promise<{ landed: string[]; movedDisk: boolean }> {
  const landed: string[] = [];
  let movedDisk = false;
  for (const key of [...reg.pendingRenames.keys()]) {
    if (reg.stopRun()) break;
    const rename = reg.pendingRenames.get(key);
    if (!rename) continue;
    // the call that made it is still waiting for the server's answer
    if (reg.renamesUnderWay().some((u) => u.to === rename.to)) continue;
    try {
      await sendRename(reg, rename);
    } catch (e) {
      if (gaveUp(reg, vaultId)) break;
      if (isApiError(e, 404)) {
        reg.pendingRenames.delete(key);
        continue;
      }
      if (isApiError(e, 409)) {
        const outcome = await resolveRenameConflict(reg, vaultId, key);
        if (outcome !== "unchanged") movedDisk = true;
        if (outcome === "landed") landed.push(key);
        if (outcome !== "unchanged") continue;
      }
      if (gaveUp(reg, vaultId)) break;
      reg.recordFailure({
        kind: rename.kind,
        path: rename.to,
        docId: rename.kind === "note" ? rename.id : null,
        reason: failureReason(e),
        code: errorCode(e),
      });
      continue;
    }
    if (gaveUp(reg, vaultId)) break;
    landed.push(key);
  }
  return { landed, movedDisk };
}

function forgetBaseline(reg: VaultRegistry, docId: string, path: string): void {
  if (reg.baselineDocs.get(docId) === path) reg.baselineDocs.delete(docId);
}

export async function deletePath(reg: VaultRegistry, path: string): Promise<void> {
  if (reg.isStale() || !reg.serverVaultId) return;
  const vaultId = reg.serverVaultId;
  const folderId = reg.folderByPath.get(path);
  const note = folderId === undefined ? reg.byPath.get(path) : undefined;
  if (folderId === undefined && !note) return;
  try {
    if (folderId !== undefined) await reg.api.deleteFolder(folderId);
    else await reg.api.deleteNote(note!.docId);
  } catch (e) {
    // gone on the server already: the deletion is done
    if (!isApiError(e, 404)) throw e;
  }
  if (gaveUp(reg, vaultId)) return;
  // Deleted here and on the server, a note leaves the baseline too: its old
  // path must not hold back a new note made there.
  if (folderId !== undefined) {
    for (const p of [...reg.folderByPath.keys()]) if (isAtOrBelow(p, path)) reg.folderByPath.delete(p);
    for (const [p, m] of [...reg.byPath]) if (isAtOrBelow(p, path)) reg.byPath.delete(p), forgetBaseline(reg, m.docId, p);
    reg.rebuildByDocId();
    reg.prunePushed();
    reg.pendingRenames.delete(pendingKey("folder", folderId));
  } else {
    reg.byPath.delete(path);
    if (reg.byDocId.get(note!.docId) === path) reg.byDocId.delete(note!.docId);
    forgetBaseline(reg, note!.docId, path);
    reg.pushed.delete(note!.docId);
    reg.pendingRenames.delete(pendingKey("note", note!.docId));
  }
  reg.persist();
  reg.mapChanged();
}

export async function setColor(reg: VaultRegistry, path: string, color: string | null): Promise<boolean> {
  const folderId = reg.folderByPath.get(path);
  if (folderId !== undefined) {
    await reg.api.updateFolder(folderId, { color });
    return true;
  }
  const note = reg.byPath.get(path);
  if (!note) return false;
  await reg.api.updateNote(note.docId, { color });
  return true;
}
