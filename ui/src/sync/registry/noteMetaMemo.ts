// Who edited each note last, as the server's listing says, published only
// when it differs from what was published last: an idle pass over a large
// vault compares the listing with it instead of building (and the store
// taking in) the same table again.
import type { NoteRecord } from "../../server/records";
import { lastEditedOf } from "../../server/records";

export interface NoteMeta {
  userId: string | null;
  name: string | null;
  at: unknown;
}

export class NoteMetaMemo {
  private last: Map<string, NoteMeta> | null = null;

  // The table to publish, or null when it equals the last one published.
  next(notes: ReadonlyArray<{ docId: string; record: NoteRecord }>): Record<string, NoteMeta> | null {
    if (this.last !== null && sameMeta(this.last, notes)) return null;
    const meta: Record<string, NoteMeta> = {};
    for (const n of notes) {
      const edit = lastEditedOf(n.record);
      if (edit) meta[n.docId] = { userId: edit.userId, name: edit.name, at: edit.at };
    }
    this.last = new Map(Object.entries(meta));
    return meta;
  }

  // What was published is gone (the listener changed, the registry was reset).
  forget(): void {
    this.last = null;
  }
}

// True when the notes give exactly the table `last`: every note with an edit
// matches its entry, and the notes with one are as many as the entries.
function sameMeta(last: ReadonlyMap<string, NoteMeta>, notes: ReadonlyArray<{ docId: string; record: NoteRecord }>): boolean {
  const met = new Set<string>();
  for (const n of notes) {
    const edit = lastEditedOf(n.record);
    if (!edit) continue;
    const had = last.get(n.docId);
    if (!had || had.userId !== edit.userId || had.name !== edit.name || had.at !== edit.at) return false;
    met.add(n.docId);
  }
  return met.size === last.size;
}
