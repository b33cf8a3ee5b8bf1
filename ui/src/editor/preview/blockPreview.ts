// The block part of the live preview: HTML blocks, html fences and tables
// that no selection touches are drawn as widgets. Block widgets must come
// from the state, so this is a state field over the whole syntax tree.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { type EditorState, type Extension, type Range, StateField, type Transaction } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView } from "@codemirror/view";
import type { SyntaxNode, Tree } from "@lezer/common";
import { activeLineNumbers, touchesActiveLine } from "../activeLines";
import type { ResolveAsset } from "../sanitizeHtml";
import { HtmlBlockWidget, TableWidget } from "./widgets";

const PARSE_BUDGET_MS = 100;
// Containers whose children can hold blocks; every other block's children are inline.
const CONTAINERS = new Set(["Document", "Blockquote", "BulletList", "OrderedList", "ListItem"]);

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
  const tree = ensureSyntaxTree(state, state.doc.length, PARSE_BUDGET_MS) ?? syntaxTree(state);
  const active = activeLineNumbers(state);
  const widgets: Range<Decoration>[] = [];
  const spans: { from: number; to: number }[] = [];
  const add = (node: SyntaxNode, widget: HtmlBlockWidget | TableWidget) => {
    const span = blockSpan(state, node.from, node.to);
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

// The block-level node (a child of a container) that holds [from, to],
// looking at what ends at `from` first: typing mostly extends a line's end.
function blockAround(tree: Tree, from: number, to: number): SyntaxNode | null {
  for (const side of [-1, 1] as const) {
    let node: SyntaxNode | null = tree.resolveInner(from, side);
    while (node && node.parent && !CONTAINERS.has(node.parent.name)) node = node.parent;
    if (node && node.parent && node.from <= from && node.to >= to) return node;
  }
  return null;
}

const PLAIN_BLOCK = /^(Paragraph|ATXHeading\d)$/;

// True when the change is typing inside one paragraph or heading that keeps
// its kind and its extent: the parse of every other block stays as it was.
function keepsBlockStructure(tr: Transaction, oldTree: Tree, newTree: Tree): boolean {
  let ranges = 0;
  let fromA = 0, toA = 0, fromB = 0, toB = 0;
  let newline = false;
  tr.changes.iterChanges((fa, ta, fb, tb, inserted) => {
    ranges++;
    [fromA, toA, fromB, toB] = [fa, ta, fb, tb];
    if (inserted.lines > 1 || tr.startState.doc.sliceString(fa, ta).includes("\n")) newline = true;
  });
  if (ranges !== 1 || newline) return false;
  const before = blockAround(oldTree, fromA, toA);
  const after = blockAround(newTree, fromB, toB);
  if (!before || !after || before.name !== after.name || !PLAIN_BLOCK.test(after.name)) return false;
  return tr.changes.mapPos(before.from, -1) === after.from && tr.changes.mapPos(before.to, 1) === after.to;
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
  if (!tr.docChanged && !tr.selection) {
    return syntaxTree(state) === value.tree ? value : buildBlocks(state, resolveAsset);
  }
  let spans = value.spans;
  let tree = value.tree;
  if (tr.docChanged) {
    tree = ensureSyntaxTree(state, state.doc.length, PARSE_BUDGET_MS) ?? syntaxTree(state);
    if (tree.length < state.doc.length || !keepsBlockStructure(tr, value.tree, tree)) return buildBlocks(state, resolveAsset);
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
