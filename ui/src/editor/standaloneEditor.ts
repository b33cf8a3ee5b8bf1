// An editor built from this folder's pieces in the editor pane's order,
// without the pane's collaboration, paste and drop: what the end-to-end
// editor suite and the keystroke benchmark mount in the real engine.
import { EditorState, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { editorPieces } from "./editorPieces";
import type { ResolveAsset, WikilinkTitle } from "./index";

export interface StandaloneEditorOptions {
  doc: string;
  getTitles?: () => readonly WikilinkTitle[];
  onNavigate?: (target: string) => void;
  resolveAsset?: ResolveAsset;
  readOnly?: boolean;
  // names of pieces to leave out, for measuring what each one costs
  leaveOut?: string[];
}

function standalonePieces(o: StandaloneEditorOptions): [string, Extension][] {
  const wiki = { getTitles: o.getTitles ?? (() => []), onNavigate: o.onNavigate ?? (() => {}) };
  return [
    ...editorPieces({ links: wiki, history: true, resolveAsset: o.resolveAsset }),
    ["readOnly", o.readOnly ? [EditorState.readOnly.of(true), EditorView.editable.of(false)] : []],
  ];
}

// Every piece's name: leaving all of them out gives a bare CodeMirror.
export function standalonePieceNames(): string[] {
  return standalonePieces({ doc: "" }).map(([name]) => name);
}

export function standaloneExtensions(o: StandaloneEditorOptions): Extension[] {
  const leaveOut = new Set(o.leaveOut ?? []);
  return standalonePieces(o)
    .filter(([name]) => !leaveOut.has(name))
    .map(([, ext]) => ext);
}
export function mountStandaloneEditor(parent: HTMLElement, o: StandaloneEditorOptions): EditorView {
  return new EditorView({ state: EditorState.create({ doc: o.doc, extensions: standaloneExtensions(o) }), parent });
}
