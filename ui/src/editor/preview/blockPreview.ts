// The block part of the live preview: HTML blocks, html fences and tables
// that no selection touches are drawn as widgets. Block widgets must come
// from the state, so this is a state field over the syntax tree. It takes
// the tree as far as the editor has parsed it, and draws the rest as the
// parse reaches it: forcing the whole note's parse would hold up opening a
// long note, and every later keystroke would re-parse to its end.
import { syntaxTree } from "@codemirror/language";
import { type EditorState, type Extension, type Range, StateField, type Transaction } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView } from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { activeLineNumbers, touchesActiveLine } from "../activeLines";
import { LONG_BLOCK } from "../sizeBounds";
import { CONTAINERS, typedBlock } from "../typingScope";
import type { ResolveAsset } from "../sanitizeHtml";
import { HtmlBlockWidget, TableWidget } from "./widgets";

export function isHtmlFence(state: EditorState, node: SyntaxNode): boolean {
  const info = node.getChild("CodeInfo");
  if (!info) return false;
  const lang = state.sliceDoc(info.from, info.to).trim().toLowerCase();
  return lang === "html" || lang === "htm";
}

export function fenceCode(state: EditorState, node: SyntaxNode): string {
  const code = node.getChild("CodeText");
  return code ? state.sliceDoc(code.from, code.to) : "";
}

// Whole lines from the node's first to its last.
export function blockSpan(state: EditorState, from: number, to: number): { from: number; to: number } {
  const doc = state.doc;
  const start = doc.lineAt(from);
  const end = to > from && doc.lineAt(to).from === to ? doc.lineAt(to - 1) : doc.lineAt(to);
  return { from: start.from, to: end.to };
}

export interface BlockPreview {
  deco: DecorationSet;
  // every block the preview draws, drawn now or shown as source
  spans: { from: number; to: number }[];
  tree: Tree;
}

function buildBlocks(state: EditorState, resolveAsset: ResolveAsset): BlockPreview {
  const tree = syntaxTree(state);
  const active = activeLineNumbers(state);
  const widgets: Range<Decoration>[] = [];
  const spans: { from: number; to: number }[] = [];
  const add = (node: SyntaxNode, widget: HtmlBlockWidget | TableWidget) => {
    const span = blockSpan(state, node.from, node.to);
    // past the bound the block stays source, as if the caret were in it
    if (span.to - span.from > LONG_BLOCK) return;
    spans.push(span);
    if (touchesActiveLine(state.doc, span.from, span.to, active)) return;
    widgets.push(Decoration.replace({ widget, block: true }).range(span.from, span.to));
  };
  tree.iterate({
    enter: (ref) => {
      const name = ref.name;
      if (CONTAINERS.has(name)) return true;
      if (name === "HTMLBlock") {
        add(ref.node, new HtmlBlockWidget(state.sliceDoc(ref.from, ref.to), resolveAsset));
      } else if (name === "FencedCode") {
        if (isHtmlFence(state, ref.node)) {
          const code = fenceCode(state, ref.node);
          if (code.trim() !== "") add(ref.node, new HtmlBlockWidget(code, resolveAsset));
        }
      } else if (name === "Table") {
        add(ref.node, new TableWidget(state.sliceDoc(ref.from, ref.to)));
      }
      return false;
    },
  });
  return { deco: Decoration.set(widgets, true), spans, tree };
}

function touchesAnySpan(spans: { from: number; to: number }[], lines: { from: number; to: number }[]): boolean {
  for (const line of lines) {
    for (const span of spans) if (span.from <= line.to && span.to >= line.from) return true;
  }
  return false;
}

function activeLineRanges(state: EditorState): { from: number; to: number }[] {
  return [...activeLineNumbers(state)].map((n) => state.doc.line(n));
}

// Typing in prose and moving the caret between prose lines only maps the
// drawn blocks; the whole tree is walked again only when a block may have
// changed or the caret enters or leaves one.
function updateBlocks(value: BlockPreview, tr: Transaction, resolveAsset: ResolveAsset): BlockPreview {
  const state = tr.state;
  const tree = syntaxTree(state);
  if (!tr.docChanged && tree !== value.tree) return buildBlocks(state, resolveAsset);
  if (!tr.docChanged && !tr.selection) return value;
  let spans = value.spans;
  if (tr.docChanged) {
    if (!typedBlock(tr.changes, tr.startState.doc, value.tree, tree)) return buildBlocks(state, resolveAsset);
    spans = spans.map((s) => ({ from: tr.changes.mapPos(s.from, -1), to: tr.changes.mapPos(s.to, 1) }));
  }
  const oldActive = activeLineRanges(tr.startState).map((l) => ({ from: tr.changes.mapPos(l.from, -1), to: tr.changes.mapPos(l.to, 1) }));
  if (touchesAnySpan(spans, oldActive) || touchesAnySpan(spans, activeLineRanges(state))) {
    return buildBlocks(state, resolveAsset);
  }
  return { deco: value.deco.map(tr.changes), spans, tree };
}

export function blockPreviewField(resolveAsset: ResolveAsset): StateField<BlockPreview> {
  return StateField.define<BlockPreview>({
    create: (state) => buildBlocks(state, resolveAsset),
    update: (value, tr) => updateBlocks(value, tr, resolveAsset),
    provide: (field) => EditorView.decorations.from(field, (v) => v.deco),
  });
}

export function blockPreview(resolveAsset: ResolveAsset): Extension {
  return blockPreviewField(resolveAsset);
}

// The drawn blocks of a state from scratch, to check the incremental field against.
export function blockDecorationsFromScratch(state: EditorState, resolveAsset: ResolveAsset): DecorationSet {
  return buildBlocks(state, resolveAsset).deco;
}
