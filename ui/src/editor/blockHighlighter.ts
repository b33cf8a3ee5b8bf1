// Syntax highlighting of the visible ranges, reaching them block by block.
// The stock highlighter steps through every top-level block of the note from
// its start to find the visible ones, on every keystroke: in a long note,
// far down, that walk is most of a key's cost. Here the visible blocks are
// found through the tree's balanced nodes and each is highlighted on its
// own; a note's top node carries no style, so the classes come out the same.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, type Extension, Prec, type Range } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import { highlightTree, type Highlighter } from "@lezer/highlight";
import { editedParagraph, onlyMoved } from "./typingScope";

// Calls `put` for every styled range of the tree within [from, to), in order.
export function highlightVisible(tree: Tree, highlighter: Highlighter, from: number, to: number, put: (from: number, to: number, cls: string) => void): void {
  let block = tree.topNode.childAfter(from);
  while (block && block.from < to) {
    const sub = block.tree;
    // a block kept in a buffer cannot be reached alone; the stock walk serves
    if (!sub) {
      highlightTree(tree, highlighter, put, Math.max(from, block.from), Math.min(to, block.to));
    } else {
      const at = block.from;
      highlightTree(sub, highlighter, (f, t, cls) => put(f + at, t + at, cls), Math.max(0, from - at), Math.min(sub.length, to - at));
    }
    block = block.nextSibling;
  }
}

// Whether a mark of `marks` reaches over or up to an edge of [from, to]: a
// block whose marks all stay inside it (no styled container around it) can
// be highlighted again alone, and comes out as a whole walk would draw it.
function crossesEdge(marks: DecorationSet, from: number, to: number): boolean {
  let crosses = false;
  marks.between(Math.max(0, from - 1), to + 1, (f, t) => {
    if ((f < from && t >= from) || (f <= to && t > to)) {
      crosses = true;
      return false;
    }
  });
  return crosses;
}

export function blockHighlighter(highlighter: Highlighter & { module?: unknown }): Extension {
  const marks: Record<string, Decoration> = Object.create(null);
  const mark = (cls: string) => (marks[cls] ??= Decoration.mark({ class: cls }));
  const build = (view: EditorView, tree: Tree): DecorationSet => {
    if (!tree.length) return Decoration.none;
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      highlightVisible(tree, highlighter, from, to, (f, t, cls) => builder.add(f, t, mark(cls)));
    }
    return builder.finish();
  };
  // After typing inside one paragraph or heading the rest of the note parses
  // as before: the marks move, and that block's visible part is drawn again.
  const rebuildBlock = (u: ViewUpdate, old: DecorationSet, tree: Tree, block: { from: number; to: number }): DecorationSet | null => {
    const moved = old.map(u.changes);
    if (crossesEdge(moved, block.from, block.to)) return null;
    const add: Range<Decoration>[] = [];
    for (const r of u.view.visibleRanges) {
      const from = Math.max(r.from, block.from);
      const to = Math.min(r.to, block.to);
      if (from < to) highlightVisible(tree, highlighter, from, to, (f, t, cls) => add.push(mark(cls).range(f, t)));
    }
    return moved.update({ filter: () => false, filterFrom: block.from, filterTo: block.to, add });
  };
  const plugin = ViewPlugin.fromClass(
    class {
      tree: Tree;
      decorations: DecorationSet;
      decoratedTo: number;
      constructor(view: EditorView) {
        this.tree = syntaxTree(view.state);
        this.decorations = build(view, this.tree);
        this.decoratedTo = view.viewport.to;
      }
      // as the stock highlighter: a parse that has not reached the viewport's end keeps what was drawn
      update(u: ViewUpdate) {
        const tree = syntaxTree(u.state);
        const { viewport } = u.view;
        const decoratedTo = u.changes.mapPos(this.decoratedTo, 1);
        if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
          this.decorations = this.decorations.map(u.changes);
          this.decoratedTo = decoratedTo;
        } else if (tree !== this.tree && this.tree === syntaxTree(u.startState) && decoratedTo >= viewport.to && onlyMoved(u)) {
          this.decorations = this.decorations.map(u.changes);
          this.tree = tree;
          this.decoratedTo = decoratedTo;
        } else if (tree !== this.tree || u.viewportChanged) {
          const block = tree.length >= viewport.to && decoratedTo >= viewport.to ? editedParagraph(u) : null;
          const patched = block && rebuildBlock(u, this.decorations, tree, block);
          this.tree = tree;
          this.decorations = patched || build(u.view, tree);
          this.decoratedTo = patched ? decoratedTo : viewport.to;
        }
      }
    },
    { decorations: (p) => p.decorations },
  );
  const module = (highlighter as { module?: Parameters<typeof EditorView.styleModule.of>[0] | null }).module;
  return [Prec.high(plugin), module ? EditorView.styleModule.of(module) : []];
}
