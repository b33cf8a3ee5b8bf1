// Lines wrap, except in a note that holds a line past the size bound: to
// wrap one such line the editor lays out many screens of it around the
// viewport, where an unwrapped line is drawn only where it is seen. Such a
// note scrolls sideways instead.
import { type EditorState, type Extension, StateField, type Text } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { LONG_TEXT } from "./sizeBounds";

// The numbers of the lines of `doc` that [from, to] touches and that are past the bound.
function oversizedIn(doc: Text, from: number, to: number, into: Set<number>): void {
  const last = doc.lineAt(to).number;
  for (let n = doc.lineAt(from).number; n <= last; n++) if (doc.line(n).length > LONG_TEXT) into.add(n);
}

// How many lines of the note are past the bound; a change recounts only the lines it touched.
export const oversizedLineCount = StateField.define<number>({
  create: (state) => {
    const lines = new Set<number>();
    oversizedIn(state.doc, 0, state.doc.length, lines);
    return lines.size;
  },
  update(count, tr) {
    if (!tr.docChanged) return count;
    const before = new Set<number>();
    const after = new Set<number>();
    tr.changes.iterChangedRanges((fromA, toA, fromB, toB) => {
      oversizedIn(tr.startState.doc, fromA, toA, before);
      oversizedIn(tr.state.doc, fromB, toB, after);
    });
    return count - before.size + after.size;
  },
});

const wraps = (state: EditorState) => state.field(oversizedLineCount) === 0;

export function boundedLineWrapping(): Extension {
  return [
    oversizedLineCount,
    EditorView.contentAttributes.compute([oversizedLineCount], (s): Record<string, string> => (wraps(s) ? { class: "cm-lineWrapping" } : {})),
    EditorView.editorAttributes.compute([oversizedLineCount], (s): Record<string, string> => (wraps(s) ? {} : { class: "cm-unwrapped" })),
    EditorView.baseTheme({ "&.cm-unwrapped .cm-scroller": { overflowX: "auto" } }),
  ];
}
