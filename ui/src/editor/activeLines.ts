// The lines any selection range covers; the preview leaves them as source.
import type { EditorState } from "@codemirror/state";

export function activeLineNumbers(state: EditorState): Set<number> {
  const lines = new Set<number>();
  const doc = state.doc;
  for (const range of state.selection.ranges) {
    const first = doc.lineAt(range.from).number;
    const last = doc.lineAt(range.to).number;
    for (let n = first; n <= last; n++) lines.add(n);
  }
  return lines;
}

// The active lines as position ranges, from the first active line's start to
// the last one's end for each run of them, in order: a node touches an
// active line exactly when it overlaps one of them, with no line lookups.
export interface Span {
  from: number;
  to: number;
}

export function activeSpans(state: EditorState): Span[] {
  const doc = state.doc;
  const spans: Span[] = [];
  // selection ranges are sorted and do not overlap
  for (const range of state.selection.ranges) {
    const first = doc.lineAt(range.from);
    const from = first.from;
    const to = range.empty ? first.to : doc.lineAt(range.to).to;
    const last = spans[spans.length - 1];
    if (last && from <= last.to + 1) last.to = Math.max(last.to, to);
    else spans.push({ from, to });
  }
  return spans;
}

// True when [from, to] shares a line with an active span.
export function touchesActiveSpan(spans: readonly Span[], from: number, to: number): boolean {
  for (const s of spans) {
    if (s.from > to) return false;
    if (s.to >= from) return true;
  }
  return false;
}
