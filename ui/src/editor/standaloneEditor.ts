// An editor built from this folder's pieces in the editor pane's order,
// without the pane's collaboration, paste and drop: what the end-to-end
// editor suite and the keystroke benchmark mount in the real engine.
import { autocompletion, closeBrackets, closeBracketsKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap } from "@codemirror/commands";
import { indentOnInput } from "@codemirror/language";
import { EditorState, type Extension } from "@codemirror/state";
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
  type ResolveAsset,
  type WikilinkTitle,
} from "./index";
import { markdownMode } from "./markdownMode";

export interface StandaloneEditorOptions {
  doc: string;
  getTitles?: () => readonly WikilinkTitle[];
  onNavigate?: (target: string) => void;
  resolveAsset?: ResolveAsset;
  readOnly?: boolean;
}

export function standaloneExtensions(o: StandaloneEditorOptions): Extension[] {
  const wiki = { getTitles: o.getTitles ?? (() => []), onNavigate: o.onNavigate ?? (() => {}) };
  return [
    history(),
    drawSelection(),
    tripleClickSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    EditorView.lineWrapping,
    closeBrackets(),
    formattingKeymap(),
    listKeymap(),
    keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap, ...editorSearchKeymap]),
    autocompletion({ override: [slashCompletion, wikilinkCompletion(wiki)] }),
    markdownMode(),
    markdownHighlightStyle(),
    blockLineStyles(),
    livePreview({ resolveAsset: o.resolveAsset }),
    taskCheckboxes(),
    editorTheme(),
    wikilinkMarks(wiki),
    o.readOnly ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : [],
  ];
}

export function mountStandaloneEditor(parent: HTMLElement, o: StandaloneEditorOptions): EditorView {
  return new EditorView({ state: EditorState.create({ doc: o.doc, extensions: standaloneExtensions(o) }), parent });
}
