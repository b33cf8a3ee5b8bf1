// What a pass builds from its listings, kept for the next pass. An idle pass
// of a large vault reads the same listings again, entry for entry, and
// building a set or map of twenty thousand paths costs more than comparing
// them with the last ones; so a listing equal to the last one gets the same
// (read-only) collections back.
import { isSafeNotePath } from "../core/paths";

export interface ListedNote {
  docId: string;
  path: string | null;
}

export interface ServerSide {
  // document id -> path, for each note that has a path
  paths: ReadonlyMap<string, string>;
  // the paths that may be used on disk
  safePaths: ReadonlySet<string>;
}

const sameTexts = (a: readonly (string | null)[], b: readonly (string | null)[]) => {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

export class ListingMemo {
  private localNotes: { notes: readonly string[]; set: ReadonlySet<string> } | null = null;
  private server: { ids: string[]; paths: (string | null)[]; side: ServerSide } | null = null;

  // The local note paths as a set.
  noteSet(notes: readonly string[]): ReadonlySet<string> {
    if (this.localNotes !== null && (this.localNotes.notes === notes || sameTexts(this.localNotes.notes, notes))) return this.localNotes.set;
    const set: ReadonlySet<string> = new Set(notes);
    // the listing's arrays are not changed once made
    this.localNotes = { notes, set };
    return set;
  }

  serverSide(notes: readonly ListedNote[]): ServerSide {
    const ids = notes.map((n) => n.docId);
    const paths = notes.map((n) => n.path);
    if (this.server !== null && sameTexts(this.server.ids, ids) && sameTexts(this.server.paths, paths)) return this.server.side;
    const byDoc = new Map<string, string>();
    const safePaths = new Set<string>();
    for (const n of notes) {
      if (n.path === null) continue;
      byDoc.set(n.docId, n.path);
      if (isSafeNotePath(n.path)) safePaths.add(n.path);
    }
    const side: ServerSide = { paths: byDoc, safePaths };
    this.server = { ids, paths, side };
    return side;
  }

  forget(): void {
    this.localNotes = null;
    this.server = null;
  }
}

// A set of paths that starts as a read-only one and is changed on top of
// it, so the read-only one can be shared.
export class OverlaySet implements Iterable<string> {
  private readonly added = new Set<string>();
  private readonly removed = new Set<string>();
  constructor(private readonly base: ReadonlySet<string>) {}

  has(path: string): boolean {
    if (this.added.has(path)) return true;
    return this.base.has(path) && (this.removed.size === 0 || !this.removed.has(path));
  }

  add(path: string): void {
    this.removed.delete(path);
    if (!this.base.has(path)) this.added.add(path);
  }

  delete(path: string): void {
    this.added.delete(path);
    if (this.base.has(path)) this.removed.add(path);
  }

  *[Symbol.iterator](): Iterator<string> {
    for (const path of this.base) if (this.removed.size === 0 || !this.removed.has(path)) yield path;
    yield* this.added;
  }
}
