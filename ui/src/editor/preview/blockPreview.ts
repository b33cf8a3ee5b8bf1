// The block part of the live preview: HTML blocks, html fences and tables
// that no selection touches are drawn as widgets. Block widgets must come
// from the state, so this is a state field over the whole syntax tree.
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { type EditorState, type Extension, type Range, StateField } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView } from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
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

function buildBlocks(state: EditorState, resolveAsset: ResolveAsset): DecorationSet {
  const tree = ensureSyntaxTree(state, state.doc.length, PARSE_BUDGET_MS) ?? syntaxTree(state);
  const active = activeLineNumbers(state);
  const widgets: Range<Decoration>[] = [];
  const add = (node: SyntaxNode, widget: HtmlBlockWidget | TableWidget) => {
    const span = blockSpan(state, node.from, node.to);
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
  return Decoration.set(widgets, true);
}

export function blockPreview(resolveAsset: ResolveAsset): Extension {
  return StateField.define<DecorationSet>({
    create: (state) => buildBlocks(state, resolveAsset),
    update(value, tr) {
      // A tree that grew in the background can bring blocks the last run missed.
      if (tr.docChanged || tr.selection || syntaxTree(tr.startState) !== syntaxTree(tr.state)) {
        return buildBlocks(tr.state, resolveAsset);
      }
      return value;
    },
    provide: (field) => EditorView.decorations.from(field),
  });
}
