// The pane's note editor: the shared pieces with paste and drop, and the
// pane's own extensions last.
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import type { WikilinkTitle } from "..";
import { editorPieces } from "../editorPieces";
import { pasteAndDrop, type SaveAttachment } from "./paste";

export interface EditorOptions {
  doc: string;
  collab: boolean;
  getTitles: () => readonly WikilinkTitle[];
  onNavigate: (target: string) => void;
  resolveAsset?: (target: string) => string;
  saveAttachment?: SaveAttachment;
  extraExtensions?: Extension[];
}

export function buildEditorExtensions(o: EditorOptions): Extension[] {
  const pieces = editorPieces({
    links: { getTitles: o.getTitles, onNavigate: o.onNavigate },
    history: !o.collab,
    resolveAsset: o.resolveAsset,
    pasteAndDrop: pasteAndDrop(o.saveAttachment),
  });
  // the editable text needs a name of its own for assistive technology
  return [...pieces.map(([, ext]) => ext), EditorView.contentAttributes.of({ "aria-label": "Note text" }), o.extraExtensions ?? []];
}

export function createEditorState(o: EditorOptions): EditorState {
  return EditorState.create({ doc: o.doc, extensions: buildEditorExtensions(o) });
}

export function readOnlyExtensions(readOnly: boolean): Extension {
  return readOnly ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : [];
}

// The slot that lets the read-only flag change without rebuilding the editor.
export const readOnlySlot = () => new Compartment();
