// The note editor's pieces, named and in their fixed order: the order decides
// which keys and event handlers win. The editor pane and the standalone
// editor both build from this list so they cannot drift apart.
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
  type WikilinkOptions,
} from "./index";
import { markdownMode } from "./markdownMode";

export interface EditorPieceOptions {
  links: WikilinkOptions;
  // off under collaboration, where the shared document keeps its own undo
  history: boolean;
  resolveAsset?: ResolveAsset;
  // placed before the theme when given
  pasteAndDrop?: Extension;
}

export function editorPieces(o: EditorPieceOptions): [name: string, extension: Extension][] {
  return [
    ["history", o.history ? history() : []],
    ["drawSelection", drawSelection()],
    ["tripleClick", tripleClickSelection()],
    ["dropCursor", dropCursor()],
    ["multipleSelections", EditorState.allowMultipleSelections.of(true)],
    ["indentOnInput", indentOnInput()],
    ["lineWrapping", EditorView.lineWrapping],
    ["closeBrackets", closeBrackets()],
    ["formattingKeymap", formattingKeymap()],
    ["listKeymap", listKeymap()],
    [
      "keymap",
      keymap.of([...closeBracketsKeymap, ...defaultKeymap, ...(o.history ? historyKeymap : []), ...editorSearchKeymap]),
    ],
    ["autocompletion", autocompletion({ override: [slashCompletion, wikilinkCompletion(o.links)] })],
    ["markdown", markdownMode()],
    ["highlightStyle", markdownHighlightStyle()],
    ["blockLineStyles", blockLineStyles()],
    ["livePreview", livePreview({ resolveAsset: o.resolveAsset })],
    ["taskCheckboxes", taskCheckboxes()],
    ...(o.pasteAndDrop ? [["pasteAndDrop", o.pasteAndDrop] as [string, Extension]] : []),
    ["theme", editorTheme()],
    ["wikilinkMarks", wikilinkMarks(o.links)],
  ];
}
