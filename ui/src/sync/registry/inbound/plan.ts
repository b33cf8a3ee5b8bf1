// What the server's structural changes mean for this vault, computed before
// anything is touched: folders to create and remove, notes to move and notes
// to trash. Every path from the server passes the path rules first; what
// fails, and what the mass-change guards refuse, is returned as rejected for
// the registry to record.
import { isSafeNotePath, isSafeServerPath, pathDepth } from "../../core/paths";
import type { InboundInputs, InboundPlan, TrashReason } from "./planTypes";
import { applySafetyLimits } from "./limits";

export type {
  InboundInputs,
  InboundPlan,
  LocalNotes,
  PlannedRename,
  PlannedTrash,
  PlanRejection,
  TrashReason,
} from "./planTypes";

// Array.prototype.sort is stable, so equal depths keep their input order.
const shallowestFirst = (paths: string[]) => paths.sort((a, b) => pathDepth(a) - pathDepth(b));
const deepestFirst = <T>(items: T[], pathOf: (item: T) => string) =>
  items.sort((a, b) => pathDepth(pathOf(b)) - pathDepth(pathOf(a)));

export function planInbound(inputs: InboundInputs): InboundPlan {
  const plan: InboundPlan = { createFolders: [], removeFolders: [], renames: [], trash: [], suppress: new Set(), forget: [], rejected: [] };
  planFolders(inputs, plan);
  planNotes(inputs, plan);
  planHiddenFolders(inputs, plan);
  deepestFirst(plan.trash, (t) => t.path);
  applySafetyLimits(plan, inputs.baseline.size);
  return plan;
}

function planFolders(inputs: InboundInputs, plan: InboundPlan): void {
  for (const path of inputs.serverFolders) {
    if (inputs.localFolders.has(path)) continue;
    if (isSafeServerPath(path)) plan.createFolders.push(path);
    else plan.rejected.push({ kind: "folder", path, docId: null, reason: "unsafe folder path from server" });
  }
  shallowestFirst(plan.createFolders);

  const tombstones = inputs.folderTombstones;
  if (tombstones) {
    for (const [path, id] of inputs.localFolderIds) {
      if (!tombstones.has(id) || !inputs.localFolders.has(path) || inputs.serverFolders.has(path)) continue;
      if (isSafeServerPath(path)) plan.removeFolders.push(path);
      else plan.rejected.push({ kind: "folder", path, docId: null, reason: "unsafe local folder path" });
    }
  }
  // A folder the server now holds at another path was moved there: its notes
  // follow as renames, and the folder they leave empty goes, or it would
  // stay behind here and be registered again as a folder of its own.
  for (const [path, id] of inputs.localFolderIds) {
    const now = inputs.serverFolderPaths?.get(id);
    if (now === undefined || now === path || !inputs.localFolders.has(path) || inputs.serverFolders.has(path)) continue;
    if (isSafeServerPath(path) && !plan.removeFolders.includes(path)) plan.removeFolders.push(path);
  }
  deepestFirst(plan.removeFolders, (p) => p);
}

// A folder hidden from this member goes with the notes of it he lost: the
// server no longer lists its id, and the trash empties it. Only folders above
// a note trashed as revoked, so a folder made here since the listing is never
// touched; one that still holds anything stays.
function planHiddenFolders(inputs: InboundInputs, plan: InboundPlan): void {
  const listed = inputs.serverFolderPaths;
  if (!listed) return;
  const tombstones = inputs.folderTombstones;
  let added = false;
  for (const t of plan.trash) {
    if (t.reason !== "revoked") continue;
    for (let cut = t.path.lastIndexOf("/"); cut > 0; cut = t.path.lastIndexOf("/", cut - 1)) {
      const path = t.path.slice(0, cut);
      const id = inputs.localFolderIds.get(path);
      if (id === undefined || listed.has(id) || tombstones?.has(id) || inputs.serverFolders.has(path) || !inputs.localFolders.has(path)) continue;
      if (plan.removeFolders.includes(path) || !isSafeServerPath(path)) continue;
      plan.removeFolders.push(path);
      added = true;
    }
  }
  if (added) deepestFirst(plan.removeFolders, (p) => p);
}

function planNotes(inputs: InboundInputs, plan: InboundPlan): void {
  const { server, baseline, local, tombstones } = inputs;
  // wanted only for a deleted note; a large vault's idle pass has none
  let localPaths: Set<string> | null = null;

  const rename = (docId: string, from: string, to: string) => {
    // Whatever happens to the move, the note at its old path is the server's
    // note under another path: registering it again would make a second one.
    plan.suppress.add(from);
    if (isSafeNotePath(to)) plan.renames.push({ docId, from, to });
    else plan.rejected.push({ kind: "rename", path: to, docId, reason: "unsafe path from server" });
  };
  const trash = (docId: string, path: string, reason: TrashReason) => {
    if (isSafeNotePath(path)) plan.trash.push({ docId, path, reason });
    else plan.rejected.push({ kind: "trash", path, docId, reason: "unsafe local path" });
  };

  const visit = (docId: string) => {
    const b = baseline.get(docId);
    const s = server.get(docId);
    const l = local.get(docId);
    if (s !== undefined) {
      if (l === undefined || b === undefined || l === s) return;
      // Only the server moved it, or both did and the server's path wins;
      // a move made only here (s equal to b) is pushed by the registry.
      if (l === b || s !== b) rename(docId, l, s);
    } else if (tombstones?.has(docId)) {
      if (l === undefined) {
        // The copy here is gone; a note that now sits at its old path under
        // another identifier (the copy left on disk as an orphan) must not be
        // registered in its place. With nothing there, the document is done
        // with, and a note made there later is a new note.
        localPaths ??= new Set(local.values());
        if (b !== undefined && localPaths.has(b)) plan.suppress.add(b);
        else if (b !== undefined) plan.forget.push(docId);
      } else {
        plan.suppress.add(l);
        trash(docId, l, "deleted");
      }
    } else if (l !== undefined) {
      // No longer listed and not deleted: access was removed. Without a
      // tombstone list the listing may just be incomplete, so nothing moves.
      plan.suppress.add(l);
      if (tombstones !== null) trash(docId, l, "revoked");
    }
  };
  // every document of the baseline or the server once, the baseline's first
  for (const docId of baseline.keys()) visit(docId);
  for (const docId of server.keys()) if (!baseline.has(docId)) visit(docId);
}
