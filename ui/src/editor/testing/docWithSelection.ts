// Test helpers: an editor state from text with its selection written in
// ("‸" a caret, "«…»" a range, several allowed), a stand-in view that
// keeps the dispatched state, and the text back with its selection marks.
import { EditorSelection, EditorState, type Extension, type SelectionRange, Transaction, type TransactionSpec } from "@codemirror/state";
import type { EditorView } from "@codemirror/view";

export function stateFrom(marked: string, extensions: Extension = []): EditorState {
  const ranges: SelectionRange[] = [];
  let doc = "";
  let open = -1;
  for (const ch of marked) {
    if (ch === "‸") ranges.push(EditorSelection.cursor(doc.length));
    else if (ch === "«") open = doc.length;
    else if (ch === "»") ranges.push(EditorSelection.range(open, doc.length));
    else doc += ch;
  }
  return EditorState.create({
    doc,
    selection: ranges.length ? EditorSelection.create(ranges) : undefined,
    extensions: [EditorState.allowMultipleSelections.of(true), extensions],
  });
}

export function marked(state: EditorState): string {
  const marks: { pos: number; text: string }[] = [];
  for (const r of state.selection.ranges) {
    if (r.empty) marks.push({ pos: r.from, text: "‸" });
    else marks.push({ pos: r.from, text: "«" }, { pos: r.to, text: "»" });
  }
  let out = state.doc.toString();
  for (const m of marks.sort((a, b) => b.pos - a.pos)) out = out.slice(0, m.pos) + m.text + out.slice(m.pos);
  return out;
}

export interface FakeView {
  state: EditorState;
  userEvents: string[];
  dispatch: (...updates: unknown[]) => void;
}

export function fakeView(state: EditorState): FakeView & EditorView {
  const v: FakeView = {
    state,
    userEvents: [],
    dispatch(...updates: unknown[]) {
      const tr = updates[0] instanceof Transaction ? updates[0] : v.state.update(...(updates as TransactionSpec[]));
      const event = tr.annotation(Transaction.userEvent);
      if (event) v.userEvents.push(event);
      v.state = tr.state;
    },
  };
  return v as FakeView & EditorView;
}

