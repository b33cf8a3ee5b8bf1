// Merging two changes of one common text: the user's unsaved edits and an
// outside change of the file, both made from the text last written or read.
import { applyEditsToString, textEdits, type TextEdit } from "./textDiff";

// Edits on both sides that touch the same stretch of the base keep both
// versions of that stretch (ours first), so neither side's text is lost.
interface Range {
  from: number;
  to: number;
}
// x lies wholly before y; two insertions at one point are not ordered
const before = (x: Range, y: Range) => x.to < y.from || (x.to === y.from && !(x.from === x.to && y.from === y.to));
const overlaps = (x: Range, y: Range) => !before(x, y) && !before(y, x);

export function threeWayMerge(base: string, ours: string, theirs: string): string {
  if (ours === base) return theirs;
  if (theirs === base || theirs === ours) return ours;
  const a = textEdits(base, ours);
  const b = textEdits(base, theirs);
  const merged: TextEdit[] = [];
  let i = 0;
  let j = 0;
  const sliceOf = (edits: TextEdit[], from: number, to: number) => {
    // this side's text for base[from, to), given its edits inside that range
    let out = "";
    let at = from;
    for (const e of edits) {
      out += base.slice(at, e.from) + e.insert;
      at = e.to;
    }
    return out + base.slice(at, to);
  };
  while (i < a.length || j < b.length) {
    if (j >= b.length || (i < a.length && before(a[i], b[j]))) {
      merged.push(a[i++]);
      continue;
    }
    if (i >= a.length || before(b[j], a[i])) {
      merged.push(b[j++]);
      continue;
    }
    // Overlapping (or touching) edits: grow the conflict to every edit it reaches.
    let from = Math.min(a[i].from, b[j].from);
    let to = Math.max(a[i].to, b[j].to);
    const ga: TextEdit[] = [];
    const gb: TextEdit[] = [];
    for (;;) {
      if (i < a.length && overlaps(a[i], { from, to })) {
        from = Math.min(from, a[i].from);
        to = Math.max(to, a[i].to);
        ga.push(a[i++]);
      } else if (j < b.length && overlaps(b[j], { from, to })) {
        from = Math.min(from, b[j].from);
        to = Math.max(to, b[j].to);
        gb.push(b[j++]);
      } else break;
    }
    const mine = sliceOf(ga, from, to);
    const other = sliceOf(gb, from, to);
    merged.push({ from, to, insert: mine === other ? mine : mine + other });
  }
  return applyEditsToString(base, merged);
}
