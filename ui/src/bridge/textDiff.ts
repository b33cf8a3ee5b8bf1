// Character diffs between two texts, in UTF-16 code units (the unit of Yjs
// text positions), and their replay onto a collaborative text.
import DiffMatchPatch from "diff-match-patch";

export type DiffSegment = [op: -1 | 0 | 1, text: string];

// One replacement of the old text: [from, to) becomes `insert`.
export interface TextEdit {
  from: number;
  to: number;
  insert: string;
}

const dmp = new DiffMatchPatch();
dmp.Diff_Timeout = 1;

// Equal, inserted and deleted segments from `a` to `b`: one second at most,
// with the line-level speed-up and no semantic clean-up.
export function textDiff(a: string, b: string): DiffSegment[] {
  return dmp.diff_main(a, b, true) as DiffSegment[];
}

// Inserted plus deleted length over the two texts' lengths; 0 for two empty texts.
export function changeRatio(diff: DiffSegment[], a: string, b: string): number {
  const total = a.length + b.length;
  if (total === 0) return 0;
  let changed = 0;
  for (const [op, text] of diff) if (op !== 0) changed += text.length;
  return changed / total;
}

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;
// true when position i of s falls between the two halves of a surrogate pair
const splitsPair = (s: string, i: number) => i > 0 && i < s.length && isHigh(s.charCodeAt(i - 1)) && isLow(s.charCodeAt(i));

// The diff as replacements of `a`, widened so that no edit boundary splits a
// surrogate pair on either side: a lone half written into a Yjs update comes
// back as U+FFFD, which would corrupt the character for every reader.
export function diffToEdits(diff: DiffSegment[], a: string, b: string): TextEdit[] {
  // ranges in both texts: [a0, a1) of a became [b0, b1) of b
  const ranges: Array<[number, number, number, number]> = [];
  let ia = 0;
  let ib = 0;
  for (const [op, text] of diff) {
    if (op === 0) {
      ia += text.length;
      ib += text.length;
      continue;
    }
    const last = ranges[ranges.length - 1];
    const open = last && last[1] === ia && last[3] === ib ? last : null;
    const r = open ?? [ia, ia, ib, ib];
    if (op === -1) r[1] = ia += text.length;
    else r[3] = ib += text.length;
    if (!open) ranges.push(r);
  }
  const widened: Array<[number, number, number, number]> = [];
  for (const r of ranges) {
    let [a0, a1, b0, b1] = r;
    // Around an edit the texts are equal, so widening by one unit on one side widens both.
    while (splitsPair(a, a0) || splitsPair(b, b0)) {
      a0--;
      b0--;
    }
    while (splitsPair(a, a1) || splitsPair(b, b1)) {
      a1++;
      b1++;
    }
    const prev = widened[widened.length - 1];
    if (prev && prev[1] >= a0) {
      prev[1] = a1;
      prev[3] = b1;
    } else widened.push([a0, a1, b0, b1]);
  }
  return widened.map(([a0, a1, b0, b1]) => ({ from: a0, to: a1, insert: b.slice(b0, b1) }));
}

// The smallest edits that turn `a` into `b`.
export function textEdits(a: string, b: string): TextEdit[] {
  return diffToEdits(textDiff(a, b), a, b);
}

export interface EditableText {
  insert(index: number, text: string): void;
  delete(index: number, length: number): void;
}

// Replays edits of the text's current content, front to back.
export function applyTextEdits(target: EditableText, edits: TextEdit[]): void {
  let shift = 0;
  for (const e of edits) {
    const at = e.from + shift;
    if (e.to > e.from) target.delete(at, e.to - e.from);
    if (e.insert) target.insert(at, e.insert);
    shift += e.insert.length - (e.to - e.from);
  }
}

// Replays the diff from the text's content `a` to `b`.
export function applyTextDiff(target: EditableText, diff: DiffSegment[], a: string, b: string): void {
  applyTextEdits(target, diffToEdits(diff, a, b));
}

export function applyEditsToString(a: string, edits: TextEdit[]): string {
  let out = "";
  let at = 0;
  for (const e of edits) {
    out += a.slice(at, e.from) + e.insert;
    at = e.to;
  }
  return out + a.slice(at);
}
