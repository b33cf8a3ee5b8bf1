// A note that another program moved shows in one "files-changed" batch as
// its mapped path removed and a new, unmapped path written. Followed as a
// move, the note keeps its server document; taken as a deletion plus a new
// note, the next pass would write the old path back and register the new
// one: two copies of one note.
import type { FileChange } from "../../commands/types";
import { lastSegment } from "../core/paths";
import { isLocalNotePath } from "../registry/tree";

export interface MoveCandidate {
  from: string;
  to: string;
  // paired by file name; otherwise the only removal and the only new note
  // of the batch, which only their text can confirm
  sameName: boolean;
}

export function moveCandidates(changes: readonly FileChange[], isMapped: (path: string) => boolean): MoveCandidate[] {
  const removed = changes.filter((c) => c.kind === "removed" && isLocalNotePath(c.path) && isMapped(c.path)).map((c) => c.path);
  const added = changes.filter((c) => c.kind === "modified" && isLocalNotePath(c.path) && !isMapped(c.path)).map((c) => c.path);
  const out: MoveCandidate[] = [];
  const count = (list: string[], name: string) => list.filter((p) => lastSegment(p) === name).length;
  const usedFrom = new Set<string>();
  const usedTo = new Set<string>();
  for (const from of removed) {
    const name = lastSegment(from);
    if (count(removed, name) !== 1 || count(added, name) !== 1) continue;
    const to = added.find((p) => lastSegment(p) === name)!;
    out.push({ from, to, sameName: true });
    usedFrom.add(from);
    usedTo.add(to);
  }
  const restFrom = removed.filter((p) => !usedFrom.has(p));
  const restTo = added.filter((p) => !usedTo.has(p));
  if (restFrom.length === 1 && restTo.length === 1) out.push({ from: restFrom[0], to: restTo[0], sameName: false });
  return out;
}
