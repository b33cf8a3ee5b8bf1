// What the editor writes into the note's own awareness: the caret (as Yjs
// relative positions, the shape the collaboration binding uses) and the
// line being worked on, both in one awareness update per editor update, so
// a keystroke sends one awareness message, not one per field.
import type { Extension } from "@codemirror/state";
import { EditorView, type ViewUpdate } from "@codemirror/view";
import { ySyncAnnotation } from "y-codemirror.next";
import type { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";

type Cursor = { anchor: unknown; head: unknown };
type Activity = { line: number; at: number };

// The caret to report, or undefined when it is as reported: only a focused
// editor reports its caret; a blurred one leaves the last.
function caretChange(u: ViewUpdate, text: Y.Text, cursor: Cursor | null | undefined): Cursor | undefined {
  if (!(u.view.hasFocus && u.view.dom.ownerDocument.hasFocus())) return undefined;
  const sel = u.state.selection.main;
  const anchor = Y.createRelativePositionFromTypeIndex(text, sel.anchor);
  const head = Y.createRelativePositionFromTypeIndex(text, sel.head);
  if (
    cursor != null &&
    Y.compareRelativePositions(Y.createRelativePositionFromJSON(cursor.anchor), anchor) &&
    Y.compareRelativePositions(Y.createRelativePositionFromJSON(cursor.head), head)
  ) {
    return undefined;
  }
  return { anchor, head };
}

// The activity to report, or undefined. A teammate's change alone is no
// activity of this user: it only moves the line when the caret's line moved.
export function activityChange(u: ViewUpdate, previous: Partial<Activity> | null | undefined, now: number): Activity | undefined {
  if (!(u.selectionSet || u.docChanged || u.focusChanged)) return undefined;
  const line = u.state.doc.lineAt(u.state.selection.main.head).number;
  const teammatesOnly = !u.focusChanged && u.transactions.every((tr) => tr.annotation(ySyncAnnotation) !== undefined);
  if (!teammatesOnly) return { line, at: now };
  if (previous?.line === line) return undefined;
  return { line, at: typeof previous?.at === "number" ? previous.at : now };
}

export function ownPresence(text: Y.Text, awareness: Awareness): Extension {
  return EditorView.updateListener.of((u) => {
    const local = awareness.getLocalState();
    if (local == null) return;
    const cursor = caretChange(u, text, local.cursor as Cursor | null | undefined);
    const activity = activityChange(u, local.activity as Partial<Activity> | null | undefined, Date.now());
    if (cursor === undefined && activity === undefined) return;
    const next = { ...local };
    if (cursor !== undefined) next.cursor = cursor;
    if (activity !== undefined) next.activity = activity;
    awareness.setLocalState(next);
  });
}
