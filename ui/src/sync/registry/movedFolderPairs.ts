// Which folders a pass finds moved with no report of the move (moved while
// the program was closed, or past a watcher overflow): a mapped folder gone
// from disk is the new, unmapped folder that holds every one of its notes
// under the same relative paths, when exactly one new folder does and that
// folder matches no other. A folder without notes is never guessed.
import { isAtOrBelow, parentPath } from "./tree";

export interface FolderMoveInput {
  // mapped folders that the server still lists and the disk no longer has: path -> folder id
  missing: ReadonlyMap<string, string>;
  // local folders without a folder id
  appeared: readonly string[];
  // every mapped note path
  mappedNotes: readonly string[];
  // every local note path
  localNotes: ReadonlySet<string>;
}

export interface MovedFolder {
  from: string;
  to: string;
  id: string;
}

export function pairMovedFolders(input: FolderMoveInput): MovedFolder[] {
  const { missing, appeared, mappedNotes, localNotes } = input;
  if (missing.size === 0 || appeared.length === 0) return [];
  const candidates = new Map<string, string[]>();
  const claimed = new Map<string, number>();
  for (const from of missing.keys()) {
    // a folder inside a missing folder moves with it
    if (missing.has(parentPath(from))) continue;
    const rels = mappedNotes.filter((p) => isAtOrBelow(p, from)).map((p) => p.slice(from.length + 1));
    if (rels.length === 0) continue;
    const fits = appeared.filter((to) => !isAtOrBelow(to, from) && rels.every((rel) => localNotes.has(`${to}/${rel}`)));
    candidates.set(from, fits);
    for (const to of fits) claimed.set(to, (claimed.get(to) ?? 0) + 1);
  }
  const out: MovedFolder[] = [];
  for (const [from, fits] of candidates) {
    if (fits.length !== 1 || claimed.get(fits[0]) !== 1) continue;
    out.push({ from, to: fits[0], id: missing.get(from)! });
  }
  return out;
}
