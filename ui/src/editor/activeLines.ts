// The lines any selection range covers; the preview leaves them as source.
import type { EditorState, Text } from "@codemirror/state";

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

// True when any line of [from, to] is active.
export function touchesActiveLine(doc: Text, from: number, to: number, active: Set<number>): boolean {
  const first = doc.lineAt(from).number;
  const last = doc.lineAt(to).number;
  for (const n of active) if (n >= first && n <= last) return true;
  return false;
}
