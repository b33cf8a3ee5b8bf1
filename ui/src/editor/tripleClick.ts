// A triple click selects the whole line under the pointer.
import { EditorSelection, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { CHANGE_TAGS } from "./changeTags";

export function tripleClickSelection(): Extension {
  return EditorView.domEventHandlers({
    mousedown(event, view) {
      if (event.detail < 3) return false;
      const pos = view.posAtCoords({ x: event.clientX, y: event.clientY });
      if (pos === null) return false;
      const line = view.state.doc.lineAt(pos);
      event.preventDefault();
      view.dispatch({ selection: EditorSelection.range(line.from, line.to), userEvent: CHANGE_TAGS.select });
      return true;
    },
  });
}
