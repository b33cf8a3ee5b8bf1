// What the editor writes into the note's own awareness: the caret (as Yjs
// relative positions, the shape the collaboration binding uses) and the
// line being worked on.
import type { Extension } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";

export function caretField(text: Y.Text, awareness: Awareness): Extension {
  return ViewPlugin.define(() => ({
    update(u: ViewUpdate) {
      const local = awareness.getLocalState();
      if (local == null) return;
      // only a focused editor reports its caret; a blurred one leaves the last
      const hasFocus = u.view.hasFocus && u.view.dom.ownerDocument.hasFocus();
      const cursor = local.cursor as { anchor: unknown; head: unknown } | null | undefined;
      if (hasFocus) {
        const sel = u.state.selection.main;
        const anchor = Y.createRelativePositionFromTypeIndex(text, sel.anchor);
        const head = Y.createRelativePositionFromTypeIndex(text, sel.head);
        if (
          cursor == null ||
          !Y.compareRelativePositions(Y.createRelativePositionFromJSON(cursor.anchor), anchor) ||
          !Y.compareRelativePositions(Y.createRelativePositionFromJSON(cursor.head), head)
        ) {
          awareness.setLocalStateField("cursor", { anchor, head });
        }
      }
    },
  }));
}

export function activityField(awareness: Awareness): Extension {
  return EditorView.updateListener.of((u) => {
    if (!(u.selectionSet || u.docChanged || u.focusChanged)) return;
    const line = u.state.doc.lineAt(u.state.selection.main.head).number;
    awareness.setLocalStateField("activity", { line, at: Date.now() });
  });
}
