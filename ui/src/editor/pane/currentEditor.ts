// The one editor view the pane has open, so that files dropped on the window
// can be inserted into the note being edited.
import type { EditorView } from "@codemirror/view";

let current: EditorView | null = null;

export function setCurrentEditor(view: EditorView | null): void {
  current = view;
}

export function currentEditor(): EditorView | null {
  return current;
}

export function hasWritableEditor(): boolean {
  return current !== null && !current.state.readOnly;
}

// Inserts the text as its own block at the end of the main selection.
export function insertBlockAtSelection(text: string): boolean {
  const view = current;
  if (!view || view.state.readOnly) return false;
  const at = view.state.selection.main.to;
  const before = at > 0 && view.state.doc.sliceString(at - 1, at) !== "\n" ? "\n" : "";
  const insert = before + text + "\n";
  view.dispatch({
    changes: { from: at, insert },
    selection: { anchor: at + insert.length },
    userEvent: "input.drop",
    scrollIntoView: true,
  });
  view.focus();
  return true;
}
