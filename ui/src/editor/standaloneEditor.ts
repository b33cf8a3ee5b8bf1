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
  // names of pieces to leave out, for measuring what each one costs
  leaveOut?: string[];
}

export function standaloneExtensions(o: StandaloneEditorOptions): Extension[] {
  const wiki = { getTitles: o.getTitles ?? (() => []), onNavigate: o.onNavigate ?? (() => {}) };
  const pieces: [string, Extension][] = [
    ["history", history()],
    ["drawSelection", drawSelection()],
    ["tripleClick", tripleClickSelection()],
    ["dropCursor", dropCursor()],
    ["multipleSelections", EditorState.allowMultipleSelections.of(true)],
    ["indentOnInput", indentOnInput()],
    ["lineWrapping", EditorView.lineWrapping],
    ["closeBrackets", closeBrackets()],
    ["formattingKeymap", formattingKeymap()],
    ["listKeymap", listKeymap()],
    ["keymap", keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...historyKeymap, ...editorSearchKeymap])],
    ["autocompletion", autocompletion({ override: [slashCompletion, wikilinkCompletion(wiki)] })],
    ["markdown", markdownMode()],
    ["highlightStyle", markdownHighlightStyle()],
    ["blockLineStyles", blockLineStyles()],
    ["livePreview", livePreview({ resolveAsset: o.resolveAsset })],
    ["taskCheckboxes", taskCheckboxes()],
    ["theme", editorTheme()],
    ["wikilinkMarks", wikilinkMarks(wiki)],
    ["readOnly", o.readOnly ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : []],
  ];
  const leaveOut = new Set(o.leaveOut ?? []);
  return pieces.filter(([name]) => !leaveOut.has(name)).map(([, ext]) => ext);
}
export function mountStandaloneEditor(parent: HTMLElement, o: StandaloneEditorOptions): EditorView {
  return new EditorView({ state: EditorState.create({ doc: o.doc, extensions: standaloneExtensions(o) }), parent });
}
