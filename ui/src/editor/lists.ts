// List keys: Enter continues a list item, Tab and Shift-Tab indent by a fixed
// two-space unit over every touched line.
import { EditorSelection, type EditorState, type Extension, type Line } from "@codemirror/state";
import { keymap, type Command } from "@codemirror/view";
import { CHANGE_TAGS } from "./changeTags";

export interface ListLine {
  indent: string;
  nextMarker: string;
  empty: boolean;
}

const LIST_LINE = /^(\s*)(([-*+])|(\d+)([.)])|(>))(\s+)(\[[ xX]\]\s+)?(.*)$/;
const INDENT_UNIT = "  ";

export function parseListLine(text: string): ListLine | null {
  const m = LIST_LINE.exec(text);
  if (!m) return null;
  const [, indent, , bullet, number, delimiter, , space, task, body] = m;
  let nextMarker: string;
  if (bullet) nextMarker = bullet + space + (task ? "[ ] " : "");
  // BigInt keeps long runs of digits exact; leading zeros are dropped.
  else if (number) nextMarker = (BigInt(number) + 1n).toString() + delimiter + space;
  else nextMarker = ">" + space;
  return { indent, nextMarker, empty: body === "" };
}

export const continueList: Command = (view) => {
  const { state } = view;
  if (state.readOnly) return false;
  const sel = state.selection;
  if (sel.ranges.length !== 1 || !sel.main.empty) return false;
  const pos = sel.main.head;
  const line = state.doc.lineAt(pos);
  const item = parseListLine(line.text);
  if (!item) return false;
  if (item.empty) {
    view.dispatch({
      changes: { from: line.from, to: line.to, insert: item.indent },
      selection: EditorSelection.cursor(line.from + item.indent.length),
      userEvent: CHANGE_TAGS.input,
      scrollIntoView: true,
    });
    return true;
  }
  const insert = "\n" + item.indent + item.nextMarker;
  view.dispatch({
    changes: { from: pos, insert },
    selection: EditorSelection.cursor(pos + insert.length),
    userEvent: CHANGE_TAGS.input,
    scrollIntoView: true,
  });
  return true;
};

// Every line any range touches, each once, in document order.
function touchedLines(state: EditorState): Line[] {
  const seen = new Set<number>();
  const lines: Line[] = [];
  for (const range of state.selection.ranges) {
    const last = state.doc.lineAt(range.to).number;
    for (let n = state.doc.lineAt(range.from).number; n <= last; n++) {
      if (seen.has(n)) continue;
      seen.add(n);
      lines.push(state.doc.line(n));
    }
  }
  return lines.sort((a, b) => a.from - b.from);
}

export const indentListOrInsertSpaces: Command = (view) => {
  const { state } = view;
  if (state.readOnly) return false;
  const main = state.selection.main;
  const onListLine = parseListLine(state.doc.lineAt(main.head).text) !== null;
  if (onListLine || !main.empty) {
    view.dispatch({
      changes: touchedLines(state).map((line) => ({ from: line.from, insert: INDENT_UNIT })),
      userEvent: CHANGE_TAGS.indent,
    });
  } else {
    view.dispatch(state.update(state.replaceSelection(INDENT_UNIT), { userEvent: CHANGE_TAGS.input, scrollIntoView: true }));
  }
  return true;
};

export const outdentLines: Command = (view) => {
  const { state } = view;
  if (state.readOnly) return false;
  const changes = [];
  for (const line of touchedLines(state)) {
    let cut = 0;
    while (cut < 2 && (line.text[cut] === " " || line.text[cut] === "\t")) cut++;
    if (cut > 0) changes.push({ from: line.from, to: line.from + cut });
  }
  if (changes.length) view.dispatch({ changes, userEvent: CHANGE_TAGS.indent });
  return true;
};

// Tab and Shift-Tab keep the focus in the editor even when they do nothing.
export function listKeymap(): Extension {
  return keymap.of([
    { key: "Enter", run: continueList },
    { key: "Tab", run: indentListOrInsertSpaces, preventDefault: true },
    { key: "Shift-Tab", run: outdentLines, preventDefault: true },
  ]);
}
