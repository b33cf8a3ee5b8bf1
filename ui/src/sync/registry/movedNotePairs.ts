// Which notes a pass finds moved with no report of the move (the watcher
// overflowed, a copy was made and the original deleted, the program was
// closed): a mapped note missing on disk and an unmapped note that appeared
// are one note when the new one carries the missing note's identifier, or
// when its text is the missing note's stored text and no other note on
// either side has that text. Nothing is guessed between several.

export interface MissingNote {
  path: string;
  docId: string;
  // the text this device stores for the document; undefined when not read
  text?: string;
}

export interface AppearedNote {
  path: string;
  // the local note identifier the index gives it, or null
  localId: string | null;
  // the file's text; undefined when not read
  text?: string;
}

export interface MovedNote {
  from: string;
  to: string;
  docId: string;
}

export function pairMovedNotes(missing: readonly MissingNote[], appeared: readonly AppearedNote[]): MovedNote[] {
  const out: MovedNote[] = [];
  const usedFrom = new Set<string>();
  const usedTo = new Set<string>();
  const byDocId = new Map(missing.map((m) => [m.docId, m]));
  const carriers = new Map<string, number>();
  for (const a of appeared) if (a.localId !== null) carriers.set(a.localId, (carriers.get(a.localId) ?? 0) + 1);
  for (const a of appeared) {
    const m = a.localId === null ? undefined : byDocId.get(a.localId);
    // two copies carrying one identifier: neither is taken for the original
    if (!m || carriers.get(a.localId!) !== 1) continue;
    out.push({ from: m.path, to: a.path, docId: m.docId });
    usedFrom.add(m.path);
    usedTo.add(a.path);
  }

  const group = <T extends { text?: string }>(items: readonly T[]) => {
    const by = new Map<string, T[]>();
    for (const item of items) {
      if (item.text === undefined) continue;
      const list = by.get(item.text) ?? [];
      list.push(item);
      by.set(item.text, list);
    }
    return by;
  };
  const missingByText = group(missing.filter((m) => !usedFrom.has(m.path)));
  const appearedByText = group(appeared.filter((a) => !usedTo.has(a.path)));
  for (const [text, from] of missingByText) {
    const to = appearedByText.get(text);
    if (from.length !== 1 || to?.length !== 1) continue;
    out.push({ from: from[0].path, to: to[0].path, docId: from[0].docId });
  }
  return out;
}
