// Renames the watcher saw as pairs, followed on the server as the tree's own
// renames are: a note keeps its document under the new path, and a folder
// moves as one folder on the server, with its notes inside it, so the old
// folder neither stays there nor comes back on any computer.
import type { FileMove } from "../../commands/types";
import type { DocMapping } from "../syncManager";
import { isLocalNotePath } from "../registry/tree";

// What the decision reads of the registry.
export interface MoveView {
  getMapping(path: string): DocMapping | null;
  getFolderId(path: string): string | null;
  isInboundMoving(path: string): boolean;
  // a rename of the registry's own (the tree's) still waiting for the server
  isRenaming(from: string, to: string): boolean;
  mappedNotes(): Array<{ docId: string; relPath: string }>;
}

export interface MovedNote {
  docId: string;
  from: string;
  to: string;
}

export type MoveStep =
  // one registry rename: a note, or a folder with everything in it
  | { kind: "rename"; from: string; to: string; notes: MovedNote[] }
  // a folder the server does not hold: its synced notes move one by one
  | { kind: "notes"; notes: MovedNote[] }
  // nothing for the registry: its paths stay changes like any other
  | { kind: "skip" };

const SKIP: MoveStep = { kind: "skip" };

export function decideWatchedMove(move: FileMove, view: MoveView): MoveStep {
  const { from, to } = move;
  // the registry's own moves, inbound or the tree's, made or under way
  if (view.isInboundMoving(from) || view.isInboundMoving(to) || view.isRenaming(from, to)) return SKIP;
  if (move.isDir) {
    const notes = view
      .mappedNotes()
      .filter((n) => n.relPath.startsWith(from + "/"))
      .map((n) => ({ docId: n.docId, from: n.relPath, to: to + n.relPath.slice(from.length) }));
    if (view.getFolderId(from) !== null) return view.getFolderId(to) === null ? { kind: "rename", from, to, notes } : SKIP;
    return notes.length > 0 ? { kind: "notes", notes } : SKIP;
  }
  const mapping = view.getMapping(from);
  // unmapped: a new note, or a rename the registry already made (the tree's)
  if (!mapping || view.getMapping(to) !== null || !isLocalNotePath(to)) return SKIP;
  return { kind: "rename", from, to, notes: [{ docId: mapping.docId, from, to }] };
}

// The registry's rename, the one the tree's renames use.
export interface MoveRegistry extends MoveView {
  renamePath(from: string, to: string): Promise<void>;
}

// The sync manager's side: an open document lets go of its old path, and
// the store follows the new one.
export interface MoveDocs {
  releaseDoc(docId: string): Promise<void>;
  notePathChanged(docId: string, from: string, to: string): void;
}

// In the watcher's order; each step is decided on the registry as the
// earlier ones left it.
export async function followWatchedMoves(
  registry: MoveRegistry,
  docs: MoveDocs,
  isCurrent: () => boolean,
  moves: readonly FileMove[],
): Promise<void> {
  for (const move of moves) {
    if (!isCurrent()) return;
    const step = decideWatchedMove(move, registry);
    if (step.kind === "skip") continue;
    const renames = step.kind === "rename" ? [{ from: step.from, to: step.to }] : step.notes;
    for (const n of step.notes) await docs.releaseDoc(n.docId);
    for (const r of renames) {
      if (!isCurrent()) return;
      await registry.renamePath(r.from, r.to);
    }
    if (!isCurrent()) return;
    for (const n of step.notes) {
      if (registry.getMapping(n.to)?.docId === n.docId) docs.notePathChanged(n.docId, n.from, n.to);
    }
  }
}
