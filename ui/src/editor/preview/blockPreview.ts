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
import { activeSpans, touchesActiveSpan } from "../activeLines";
import { LONG_BLOCK } from "../sizeBounds";
import { CONTAINERS, keepsOtherBlocks } from "../typingScope";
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
  found: DecorationSet;
  tree: Tree;
}

// The blocks of one top-level node (entering lists and quotes) into `out`.
function scanBlock(state: EditorState, node: SyntaxNode, resolveAsset: ResolveAsset, out: Range<Decoration>[]): void {
  const name = node.name;
  if (CONTAINERS.has(name)) {
    for (let child = node.firstChild; child; child = child.nextSibling) scanBlock(state, child, resolveAsset, out);
    return;
  }
  let widget: HtmlBlockWidget | TableWidget | null = null;
  if (name === "HTMLBlock") {
    widget = new HtmlBlockWidget(state.sliceDoc(node.from, node.to), resolveAsset);
  } else if (name === "FencedCode") {
    if (isHtmlFence(state, node)) {
      const code = fenceCode(state, node);
      if (code.trim() !== "") widget = new HtmlBlockWidget(code, resolveAsset);
    }
  } else if (name === "Table") {
    widget = new TableWidget(state.sliceDoc(node.from, node.to));
  }
  if (!widget) return;
  const span = blockSpan(state, node.from, node.to);
  // past the bound the block stays source, as if the caret were in it
  if (span.to - span.from > LONG_BLOCK) return;
  out.push(Decoration.replace({ widget, block: true }).range(span.from, span.to));
}

// The blocks of the top-level nodes that start in [from, to).
function scanRange(state: EditorState, tree: Tree, from: number, to: number, resolveAsset: ResolveAsset): Range<Decoration>[] {
  const out: Range<Decoration>[] = [];
  for (let node = tree.topNode.childAfter(from); node && node.from < to; node = node.nextSibling) {
    if (node.from >= from) scanBlock(state, node, resolveAsset, out);
  }
  return out;
}

// The found blocks that no selection touches: the found set with those that
// touch an active line left out, so the chunks away from the selection are
// shared with it as they are.
function drawnBlocks(state: EditorState, found: DecorationSet): DecorationSet {
  const active = activeSpans(state);
  if (!active.length) return found;
  return found.update({
    filter: (from, to) => !touchesActiveSpan(active, from, to),
    filterFrom: active[0].from,
    filterTo: active[active.length - 1].to,
  });
}

function buildBlocks(state: EditorState, resolveAsset: ResolveAsset): BlockPreview {
  const tree = syntaxTree(state);
  const found = Decoration.set(scanRange(state, tree, 0, state.doc.length + 1, resolveAsset));
  return { deco: drawnBlocks(state, found), found, tree };
}

// The line start of the top-level node before the one that holds `pos`, or 0.
// Regions run from line start to line start, as the drawn blocks do.
function blockStartBefore(state: EditorState, tree: Tree, pos: number): number {
  const node = tree.topNode.childBefore(pos);
  return node ? state.doc.lineAt((node.prevSibling ?? node).from).from : 0;
}

// How far past `from` (in the new tree) the edit can have changed blocks: the
// start of the first top-level node after it that the old tree held too, of
// the same kind and extent and shifted by the edit, since from a block like
// that on the parse is as it was. The document's end when none is near.
const ALIGN_SEARCH = 64;
function alignedFrom(state: EditorState, oldTree: Tree, tree: Tree, from: number, shift: number, end: number): number {
  let node = tree.topNode.childAfter(from);
  for (let i = 0; node && i < ALIGN_SEARCH; i++, node = node.nextSibling) {
    // a block on the edited line is found again: the mapping of a drawn
    // block at the edit's very end cannot tell which side it belongs to
    const lineStart = state.doc.lineAt(node.from).from;
    if (lineStart <= from) continue;
    if (node.to - shift > oldTree.length) break;
    const old = oldTree.topNode.childAfter(node.from - shift);
    if (old && old.type === node.type && old.from + shift === node.from && old.to + shift === node.to) return lineStart;
  }
  return end;
}

// Only the blocks an edit or the parse can have changed are found again:
// those around the edited text up to the first block the edit left as it
// was, and those past where the old parse ended. Which of them are drawn
// follows the selection.
function updateBlocks(value: BlockPreview, tr: Transaction, resolveAsset: ResolveAsset): BlockPreview {
  const state = tr.state;
  const tree = syntaxTree(state);
  if (!tr.docChanged && tree === value.tree) {
    return tr.selection ? { ...value, deco: drawnBlocks(state, value.found) } : value;
  }
  // typing inside a paragraph or heading: the blocks and what is drawn only move
  if (keepsOtherBlocks(tr)) return { deco: value.deco.map(tr.changes), found: value.found.map(tr.changes), tree };
  const end = state.doc.length + 1;
  const regions: { from: number; to: number }[] = [];
  const oldReach = tr.changes.mapPos(value.tree.length, 1);
  if (tr.docChanged) {
    let changedFrom = -1;
    let changedTo = 0;
    tr.changes.iterChangedRanges((_fa, _ta, fb, tb) => {
      if (changedFrom < 0) changedFrom = fb;
      changedTo = tb;
    });
    const shift = state.doc.length - tr.startState.doc.length;
    regions.push({ from: blockStartBefore(state, tree, changedFrom), to: alignedFrom(state, value.tree, tree, changedTo, shift, end) });
  } else if (tree.length < value.tree.length) {
    regions.push({ from: 0, to: end });
  }
  // the parse reaches further or less far than before
  if (tree.length !== oldReach || (!tr.docChanged && tree !== value.tree)) {
    regions.push({ from: blockStartBefore(state, tree, Math.max(0, Math.min(tree.length, oldReach) - 1)), to: end });
  }
  let found = value.found.map(tr.changes);
  for (const { from, to } of regions) {
    found = found.update({
      // a block whose text was deleted whole has shrunk to a point at the region's end
      filter: (f, t) => (f < from || f >= to) && t > f,
      filterFrom: from,
      filterTo: to,
      add: scanRange(state, tree, from, to, resolveAsset),
      sort: true,
    });
  }
  return { deco: drawnBlocks(state, found), found, tree };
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

// Every block found from scratch, drawn or not.
export function blocksFoundFromScratch(state: EditorState, resolveAsset: ResolveAsset): DecorationSet {
  return buildBlocks(state, resolveAsset).found;
}
