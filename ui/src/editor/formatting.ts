// Formatting keys: inline markers around each selection range, and links.
import { EditorSelection, type Extension } from "@codemirror/state";
import { keymap, type Command } from "@codemirror/view";
import { CHANGE_TAGS } from "./changeTags";

export const MARKERS = { bold: "**", italic: "*", code: "`", strike: "~~" } as const;

export function toggleMarker(marker: string): Command {
  const n = marker.length;
  return (view) => {
    const { state } = view;
    if (state.readOnly) return false;
    const doc = state.doc;
    const tr = state.changeByRange((range) => {
      const { from, to } = range;
      if (from >= n && doc.sliceString(from - n, from) === marker && doc.sliceString(to, to + n) === marker) {
        return {
          changes: [{ from: from - n, to: from }, { from: to, to: to + n }],
          range: EditorSelection.range(from - n, to - n),
        };
      }
      const text = doc.sliceString(from, to);
      if (text.length >= 2 * n && text.startsWith(marker) && text.endsWith(marker)) {
        return {
          changes: [{ from, to: from + n }, { from: to - n, to }],
          range: EditorSelection.range(from, to - 2 * n),
        };
      }
      return {
        changes: [{ from, insert: marker }, { from: to, insert: marker }],
        range: EditorSelection.range(from + n, to + n),
      };
    });
    view.dispatch(state.update(tr, { userEvent: CHANGE_TAGS.format, scrollIntoView: true }));
    return true;
  };
}

export const insertLink: Command = (view) => {
  const { state } = view;
  if (state.readOnly) return false;
  const tr = state.changeByRange((range) => {
    const text = state.sliceDoc(range.from, range.to);
    return {
      changes: { from: range.from, to: range.to, insert: `[${text}]()` },
      range: EditorSelection.cursor(range.from + text.length + 3),
    };
  });
  view.dispatch(state.update(tr, { userEvent: CHANGE_TAGS.format, scrollIntoView: true }));
  return true;
};

export function formattingKeymap(): Extension {
  return keymap.of([
    { key: "Mod-b", run: toggleMarker(MARKERS.bold), preventDefault: true },
    { key: "Mod-i", run: toggleMarker(MARKERS.italic), preventDefault: true },
    { key: "Mod-e", run: toggleMarker(MARKERS.code), preventDefault: true },
    { key: "Mod-Shift-x", run: toggleMarker(MARKERS.strike), preventDefault: true },
    { key: "Mod-k", run: insertLink, preventDefault: true },
  ]);
}
