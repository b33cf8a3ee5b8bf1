// One note editor assembled from its parts. The order is fixed: it decides
// which keys and event handlers win.
import { autocompletion } from "@codemirror/autocomplete";
import { closeBrackets, closeBracketsKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { indentOnInput } from "@codemirror/language";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { drawSelection, dropCursor, EditorView, keymap } from "@codemirror/view";
import {
  blockLineStyles,
  editorSearchKeymap,
  editorTheme,
  formattingKeymap,
  listKeymap,
  livePreview,
  markdownHighlightStyle,
  slashCompletion,
  taskCheckboxes,
  tripleClickSelection,
  wikilinkCompletion,
  wikilinkMarks,
  type WikilinkTitle,
} from "..";
import { markdownMode } from "../markdownMode";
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
  const links = { getTitles: o.getTitles, onNavigate: o.onNavigate };
  return [
    o.collab ? [] : history(),
    drawSelection(),
    tripleClickSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    EditorView.lineWrapping,
    closeBrackets(),
    formattingKeymap(),
    listKeymap(),
    keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...(o.collab ? [] : historyKeymap), ...editorSearchKeymap]),
    autocompletion({ override: [slashCompletion, wikilinkCompletion(links)] }),
    markdownMode(),
    markdownHighlightStyle(),
    blockLineStyles(),
    livePreview({ resolveAsset: o.resolveAsset }),
    taskCheckboxes(),
    pasteAndDrop(o.saveAttachment),
    editorTheme(),
    wikilinkMarks(links),
    o.extraExtensions ?? [],
  ];
}

export function createEditorState(o: EditorOptions): EditorState {
  return EditorState.create({ doc: o.doc, extensions: buildEditorExtensions(o) });
}

export function readOnlyExtensions(readOnly: boolean): Extension {
  return readOnly ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : [];
}

// The slot that lets the read-only flag change without rebuilding the editor.
export const readOnlySlot = () => new Compartment();
