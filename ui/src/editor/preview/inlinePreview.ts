// The inline part of the live preview: markup hidden off the active lines,
// bullets, images, PDFs and link marks, over the visible ranges only.
import { syntaxTree } from "@codemirror/language";
import type { Range } from "@codemirror/state";
import {
  Decoration,
  type DecorationSet,
  EditorView,
  ViewPlugin,
  type ViewUpdate,
} from "@codemirror/view";
import type { SyntaxNode } from "@lezer/common";
import { openExternalUrl } from "../../commands";
import { activeSpans, touchesActiveSpan } from "../activeLines";
import { fileKind } from "../fileKind";
import type { ResolveAsset } from "../sanitizeHtml";
import { TASK_LINE } from "../taskLine";
import { editedParagraph, onlyMoved } from "../typingScope";
import { wikilinkSpansIn, type Span } from "../wikilinks/wikilinkPattern";
import { isHtmlFence } from "./blockPreview";
import { pdfEmbed } from "./pdfEmbed";
import { BulletWidget, ImageWidget, PdfWidget } from "./widgets";

const HIDE = Decoration.replace({});
const BULLET = Decoration.replace({ widget: new BulletWidget() });
const HIDDEN_MARKS = new Set(["EmphasisMark", "StrikethroughMark", "QuoteMark", "LinkMark"]);

// A node that shares any text with a wikilink is left as it is, so no mark of
// it (the "![" before "[[name.png]]") can take a wikilink's bracket away.
function overlapsWikilink(spans: Span[], from: number, to: number): boolean {
  for (const s of spans) if (from < s.to && to > s.from) return true;
  return false;
}

function imageParts(view: EditorView, node: SyntaxNode): { url: string; alt: string } {
  const url = node.getChild("URL");
  const marks = node.getChildren("LinkMark");
  const alt = marks.length >= 2 ? view.state.sliceDoc(marks[0].to, marks[1].from) : "";
  return { url: url ? view.state.sliceDoc(url.from, url.to) : "", alt };
}

// The decorations of the given ranges (in order, not overlapping).
function inlineDecorations(view: EditorView, resolveAsset: ResolveAsset, ranges: readonly { from: number; to: number }[]): Range<Decoration>[] {
  const { state } = view;
  const doc = state.doc;
  const active = activeSpans(state);
  const tree = syntaxTree(state);
  const out: Range<Decoration>[] = [];
  const hide = (from: number, to: number) => {
    if (to > from) out.push(HIDE.range(from, to));
  };
  for (const { from, to } of ranges) {
    const spans = wikilinkSpansIn(doc, from, to);
    tree.iterate({
      from,
      to,
      enter: (ref) => {
        const name = ref.name;
        if (name === "HTMLBlock") return false;
        const touched = touchesActiveSpan(active, ref.from, ref.to);
        if (!touched && (name === "Table" || (name === "FencedCode" && isHtmlFence(state, ref.node)))) return false;
        if (touched) return;
        // an image around a wikilink stays source whole, not half of its marks hidden
        if (overlapsWikilink(spans, ref.from, ref.to)) return name === "Image" ? false : undefined;
        if (name === "HeaderMark") {
          hide(ref.from, doc.sliceString(ref.to, ref.to + 1) === " " ? ref.to + 1 : ref.to);
        } else if (HIDDEN_MARKS.has(name)) {
          hide(ref.from, ref.to);
        } else if (name === "CodeMark") {
          if (ref.node.parent?.name === "InlineCode") hide(ref.from, ref.to);
        } else if (name === "URL") {
          if (ref.node.parent?.name === "Link") hide(ref.from, ref.to);
        } else if (name === "ListMark") {
          const mark = doc.sliceString(ref.from, ref.to);
          if (mark !== "-" && mark !== "*" && mark !== "+") return;
          const line = doc.lineAt(ref.from);
          const task = TASK_LINE.exec(line.text);
          if (task) hide(ref.from, line.from + line.text.indexOf(task[1]));
          else out.push(BULLET.range(ref.from, ref.to));
        } else if (name === "Image") {
          const { url, alt } = imageParts(view, ref.node);
          if (!url) return;
          const widget = fileKind(url) === "pdf" ? new PdfWidget(pdfEmbed(url, resolveAsset), alt) : new ImageWidget(resolveAsset(url), alt, url);
          out.push(Decoration.replace({ widget }).range(ref.from, ref.to));
          return false;
        } else if (name === "Link") {
          const url = ref.node.getChild("URL");
          const href = url ? doc.sliceString(url.from, url.to) : "";
          if (href) out.push(Decoration.mark({ class: "cm-md-link", attributes: { "data-href": href } }).range(ref.from, ref.to));
        }
      },
    });
  }
  return out;
}

export function buildInline(view: EditorView, resolveAsset: ResolveAsset): DecorationSet {
  return Decoration.set(inlineDecorations(view, resolveAsset, view.visibleRanges), true);
}

// After an edit inside one paragraph or heading: the decorations moved, and
// those of the block's visible part drawn again (its inline parse may have
// changed on its other lines).
function redrawBlock(decorations: DecorationSet, u: ViewUpdate, block: { from: number; to: number }, resolveAsset: ResolveAsset): DecorationSet {
  const ranges: { from: number; to: number }[] = [];
  for (const r of u.view.visibleRanges) {
    const from = Math.max(r.from, block.from);
    const to = Math.min(r.to, block.to);
    if (from <= to) ranges.push({ from, to });
  }
  const add = inlineDecorations(u.view, resolveAsset, ranges);
  return decorations.map(u.changes).update({
    filter: (from, to) => to < block.from || from > block.to,
    filterFrom: block.from,
    filterTo: block.to,
    add,
    sort: true,
  });
}

// Opens a preview link (a markdown link or an anchor in rendered HTML) with
// the system handler instead of moving the caret.
export function openPreviewLink(event: MouseEvent): boolean {
  const target = event.target as Element | null;
  const link = target?.closest?.(".cm-md-link[data-href]");
  const href = link?.getAttribute("data-href");
  if (!href) return false;
  event.preventDefault();
  openExternalUrl(href).catch((e) => console.warn("[editor] could not open link", e));
  return true;
}

// A press on a drawn table or HTML block puts the caret at the block's start,
// inside it, so its source shows (a press near its lower edge would
// otherwise land on the line after it).
export function revealBlock(event: MouseEvent, view: EditorView): boolean {
  if (event.button !== 0 || event.detail > 1) return false;
  const block = (event.target as Element | null)?.closest?.(".cm-md-table, .cm-md-html");
  if (!block || !view.contentDOM.contains(block)) return false;
  const pos = view.posAtDOM(block);
  event.preventDefault();
  view.dispatch({ selection: { anchor: pos }, userEvent: "select.pointer" });
  view.focus();
  return true;
}

export function inlinePreview(resolveAsset: ResolveAsset) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = buildInline(view, resolveAsset);
      }
      update(u: ViewUpdate) {
        const block = editedParagraph(u);
        if (block && onlyMoved(u)) this.decorations = this.decorations.map(u.changes);
        else if (block) this.decorations = redrawBlock(this.decorations, u, block, resolveAsset);
        else if (u.docChanged || u.viewportChanged || u.selectionSet || syntaxTree(u.startState) !== syntaxTree(u.state)) {
          this.decorations = buildInline(u.view, resolveAsset);
        }
      }
    },
    {
      decorations: (p) => p.decorations,
      eventHandlers: { mousedown: (e, view) => openPreviewLink(e) || revealBlock(e, view) },
    },
  );
}
