// The application's own changes pushed to the server one by one: a created
// note or folder, a rename or move, a deletion, a colour. Each gives up
// without touching the maps when its vault scope ended or the registry was
// bound to another server vault while the call was under way.
import { isApiError } from "../../server/apiError";
import { errorCode, failureReason } from "../core/retry";
import type { PendingRename } from "./checkpoint";
import type { RegistryContext } from "./context";
import { applyMove, confirmRename, pendingKey, sendRename } from "./moveSteps";
import { gaveUp } from "./register";
import { resolveRenameConflict } from "./renameConflict";
import { isAtOrBelow } from "./tree";

export { registerFolder, registerNote, registrationCode } from "./register";

export async function renamePath(reg: RegistryContext, from: string, to: string): Promise<void> {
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

// Pending moves, retried at the start of a pass. One the server still
// refuses stays pending and is recorded; one the server no longer knows is
// dropped; one whose new path the server holds for another item is kept
// beside it under a free name; the keys of those that landed are answered,
// for the pass to drop once it is done reading its listing.
export async function retryPendingRenames(reg: RegistryContext, vaultId: string): Promise<{ landed: string[]; movedDisk: boolean }> {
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

function forgetBaseline(reg: RegistryContext, docId: string, path: string): void {
  if (reg.baselineDocs.get(docId) === path) reg.baselineDocs.delete(docId);
}

export async function deletePath(reg: RegistryContext, path: string): Promise<void> {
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

export async function setColor(reg: RegistryContext, path: string, color: string | null): Promise<boolean> {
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
