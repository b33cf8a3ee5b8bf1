// One move of this device's as the maps and the server take it: the maps
// rekeyed, the server's call (with the destination's missing folders
// registered first), and the record of the move settled once it landed.
import { CountedMap } from "./countedCollections";
import type { PendingRename } from "./checkpoint";
import type { RegistryContext } from "./context";
import { registerFolder } from "./register";
import { isAtOrBelow, lastSegment, parentPath, rebasePath } from "./tree";

// Every key at or below `from` in both maps moved below `to`.
function rekey(reg: RegistryContext, from: string, to: string): void {
  reg.folderByPath = new CountedMap([...reg.folderByPath].map(([p, id]) => [rebasePath(p, from, to) ?? p, id]));
  reg.byPath = new CountedMap([...reg.byPath].map(([p, m]) => [rebasePath(p, from, to) ?? p, m]));
  reg.rebuildByDocId();
}

export const pendingKey = (kind: PendingRename["kind"], id: string) => `${kind}:${id}`;

// The server call of one move. A destination folder the server does not
// hold yet (made by another program, or its registration failed) is
// registered first, shallowest first: sent with no parent, the item would
// land elsewhere in the server's tree than on this disk. A parent that cannot
// be registered keeps the move pending.
export async function sendRename(reg: RegistryContext, rename: PendingRename): Promise<unknown> {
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

// The server took a move: its record is forgotten, unless a later move of
// the same item replaced it and is still to be sent.
export function confirmRename(reg: RegistryContext, key: string, rename: PendingRename): void {
  if (reg.pendingRenames.get(key) === rename) reg.pendingRenames.delete(key);
  if (rename.kind === "folder") serverMovedFolder(reg, rename.from, rename.to);
  reg.persist();
}

// The server moves a folder's contents with it: pending moves of items
// inside now start from the folder's new place there.
export function serverMovedFolder(reg: RegistryContext, from: string, to: string): void {
  for (const p of reg.pendingRenames.values()) p.from = rebasePath(p.from, from, to) ?? p.from;
}

// `filesMoved`: the disk already holds the item at `to`, so the documents
// open on its notes are told to write there (false when a move is undone in
// the maps only).
export function applyMove(reg: RegistryContext, kind: PendingRename["kind"], from: string, to: string, filesMoved = true): void {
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
