// Wikilinks in the visible text marked as links; a mouse-down on one hands
// its target to the host.
import { Prec, type Extension, type Range } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { WikilinkOptions } from "./types";
import { wikilinkTargetAt } from "./wikilinkTargetAt";
import { wikilinkSpansIn } from "./wikilinkPattern";
import { editedParagraph } from "../typingScope";

const MARK = Decoration.mark({ class: "cm-wikilink" });

function buildMarks(view: EditorView): DecorationSet {
  const out: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    for (const span of wikilinkSpansIn(view.state.doc, from, to)) out.push(MARK.range(span.from, span.to));
  }
  return Decoration.set(out);
}

// Marks stay on active lines, so typing re-marks the lines of the paragraph
// or heading it changed.
function remarkBlock(marks: DecorationSet, view: EditorView, block: { from: number; to: number }): DecorationSet {
  const add = wikilinkSpansIn(view.state.doc, block.from, block.to).map((s) => MARK.range(s.from, s.to));
  return marks.update({ filter: (from, to) => to < block.from || from > block.to, filterFrom: block.from, filterTo: block.to, add });
}

export function handleWikilinkMouseDown(event: MouseEvent, view: EditorView, onNavigate: (target: string) => void): boolean {
  const el = (event.target as Element | null)?.closest?.(".cm-wikilink");
  if (!el) return false;
  const target = wikilinkTargetAt(view, view.posAtDOM(el));
  if (!target) return false;
  event.preventDefault();
  onNavigate(target);
  return true;
}

export function wikilinkMarks(options: Pick<WikilinkOptions, "onNavigate"> & Partial<WikilinkOptions>): Extension {
  const plugin = ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = buildMarks(view);
      }
      update(u: ViewUpdate) {
        const block = editedParagraph(u);
        if (block) this.decorations = remarkBlock(this.decorations.map(u.changes), u.view, block);
        else if (u.docChanged || u.viewportChanged) this.decorations = buildMarks(u.view);
      }
    },
    { eventHandlers: { mousedown: (e, view) => handleWikilinkMouseDown(e, view, options.onNavigate) } },
  );
  // The marks wrap the highlighter's spans, so the link styling the parser
  // gives the brackets' inner text stays inside a wikilink and its theme can
  // undo it: a wikilink looks the same in a paragraph and in a list.
  return [plugin, Prec.high(EditorView.decorations.of((view) => view.plugin(plugin)?.decorations ?? Decoration.none))];
}
