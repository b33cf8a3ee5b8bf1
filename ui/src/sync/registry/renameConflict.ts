// A move the server refuses because its new path holds another item there
// (a teammate's note made meanwhile, or one this device never saw): both are
// kept. This device's item moves on to the first free "name (2)" beside the
// taken path, the move is sent again under that name, and the user is told.
import { isVaultMismatch, renamePath as renameOnDisk } from "../../commands";
import type { TreeNode } from "../../commands/types";
import { docIdOf, relPathOf } from "../../server/records";
import { applyMove, sendRename } from "./moveSteps";
import { failureReason, errorCode } from "../core/retry";
import { isAtOrBelow, parentPath } from "./tree";
import type { RegistryContext } from "./context";

// The first of "name (2).ext", "name (3).ext", … beside `path` that is not
// taken. A folder, or a name without an extension, gets the number at its end.
export function distinctPath(path: string, isTaken: (path: string) => boolean, isFolder = false): string {
  const parent = parentPath(path);
  const name = path.slice(parent === "" ? 0 : parent.length + 1);
  const dot = isFolder ? -1 : name.lastIndexOf(".");
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  for (let n = 2; ; n++) {
    const candidate = `${parent === "" ? "" : `${parent}/`}${stem} (${n})${ext}`;
    if (!isTaken(candidate)) return candidate;
  }
}

function treePaths(root: TreeNode, into: Set<string>): void {
  if (root.path !== "") into.add(root.path);
  for (const child of root.children ?? []) treePaths(child, into);
}

export type ConflictOutcome = "landed" | "pending" | "unchanged";

// Resolves the pending move under `key`: "landed" when the server took it
// under the free name, "pending" when the disk moved but the server still
// refuses, "unchanged" when nothing was done (the item changed meanwhile,
// the vault closed, or the disk refused).
export async function resolveRenameConflict(reg: RegistryContext, vaultId: string, key: string): Promise<ConflictOutcome> {
  const rename = reg.pendingRenames.get(key);
  if (!rename) return "unchanged";
  const gaveUp = () => reg.isStale() || reg.serverVaultId !== vaultId || reg.pendingRenames.get(key) !== rename;
  const taken = new Set<string>();
  try {
    const [tree, notes, folders] = await Promise.all([
      reg.readFullTree(),
      reg.api.listNoteRegistry(vaultId),
      reg.api.listFolderRegistry(vaultId),
    ]);
    treePaths(tree, taken);
    for (const n of notes.notes) {
      const p = relPathOf(n);
      if (typeof p === "string") taken.add(p);
    }
    for (const f of folders.folders) if (typeof f?.path === "string") taken.add(f.path);
    // the server lists another member's item at the taken path; this device's own is the one to move
    const own = notes.notes.find((n) => docIdOf(n) === rename.id);
    if (rename.kind === "note" && own && relPathOf(own) === rename.to) return "unchanged";
  } catch (e) {
    if (!gaveUp()) console.warn(`[registry] could not read what holds ${rename.to}`, e);
    return "unchanged";
  }
  if (gaveUp()) return "unchanged";
  for (const p of reg.byPath.keys()) taken.add(p);
  for (const p of reg.folderByPath.keys()) taken.add(p);

  const here = rename.to;
  const owned = rename.kind === "folder" ? reg.folderByPath.get(here) === rename.id : reg.byPath.get(here)?.docId === rename.id;
  if (!owned) return "unchanged";
  const to = distinctPath(here, (p) => taken.has(p), rename.kind === "folder");
  const moving = [...reg.byPath].filter(([p]) => isAtOrBelow(p, here)).map(([p, m]) => [p, m.docId] as const);

  reg.inboundMoving.add(here);
  try {
    for (const [, docId] of moving) await reg.host?.releaseDoc(docId);
    if (gaveUp()) return "unchanged";
    await renameOnDisk(here, to, reg.epoch);
  } catch (e) {
    if (!isVaultMismatch(e) && !gaveUp()) {
      reg.recordFailure({ kind: rename.kind, path: here, docId: rename.kind === "note" ? rename.id : null, reason: failureReason(e), code: null });
    }
    return "unchanged";
  } finally {
    reg.inboundMoving.delete(here);
  }
  if (gaveUp()) return "unchanged";
  const kept = { ...rename, to };
  reg.pendingRenames.set(key, kept);
  applyMove(reg, rename.kind, here, to);
  for (const [p, docId] of moving) reg.host?.notePathChanged(docId, p, to + p.slice(here.length));
  console.warn(`[registry] ${here} is taken on the server; this device's ${rename.kind} is kept as ${to}`);
  reg.report(`"${here}" already exists on the server, so this device's ${rename.kind} was kept beside it as "${to}".`);
  await reg.flushCheckpoint();
  if (reg.isStale() || reg.serverVaultId !== vaultId) return "pending";
  try {
    await sendRename(reg, kept);
  } catch (e) {
    if (!reg.isStale() && reg.serverVaultId === vaultId) {
      reg.recordFailure({ kind: kept.kind, path: to, docId: kept.kind === "note" ? kept.id : null, reason: failureReason(e), code: errorCode(e) });
    }
    return "pending";
  }
  return "landed";
}
