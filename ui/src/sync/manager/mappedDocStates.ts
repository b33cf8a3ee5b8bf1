// The tree's state of each note as the registry knows it, for the notes that
// entered the path map since the last publication. A mapped note has its
// document on the server; it is synced when the server has confirmed this
// device's content (the checkpoint keeps that across restarts), and otherwise
// waits for the content run, which reports it from then on.
import type { DocSyncState } from "../../store/types";

export function mappedDocStates(
  mapped: Iterable<string>,
  stated: Set<string>,
  isPushed: (docId: string) => boolean,
  openDoc: string | null,
): Record<string, DocSyncState> {
  const now = new Set(mapped);
  for (const docId of [...stated]) if (!now.has(docId)) stated.delete(docId);
  const out: Record<string, DocSyncState> = {};
  for (const docId of now) {
    // the open note's state comes from its own session
    if (stated.has(docId) || docId === openDoc) continue;
    stated.add(docId);
    out[docId] = isPushed(docId) ? "synced" : "queued";
  }
  return out;
}
