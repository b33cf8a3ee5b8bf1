// Syntax highlighting of the visible ranges, reaching them block by block.
// The stock highlighter steps through every top-level block of the note from
// its start to find the visible ones, on every keystroke: in a long note,
// far down, that walk is most of a key's cost. Here the visible blocks are
// found through the tree's balanced nodes and each is highlighted on its
// own; a note's top node carries no style, so the classes come out the same.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, type Extension, Prec } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import { highlightTree, type Highlighter } from "@lezer/highlight";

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

export function blockHighlighter(highlighter: Highlighter & { module?: unknown }): Extension {
  const marks: Record<string, Decoration> = Object.create(null);
  const build = (view: EditorView, tree: Tree): DecorationSet => {
    if (!tree.length) return Decoration.none;
    const builder = new RangeSetBuilder<Decoration>();
    for (const { from, to } of view.visibleRanges) {
      highlightVisible(tree, highlighter, from, to, (f, t, cls) => builder.add(f, t, (marks[cls] ??= Decoration.mark({ class: cls }))));
    }
    return builder.finish();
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
        } else if (tree !== this.tree || u.viewportChanged) {
          this.tree = tree;
          this.decorations = build(u.view, tree);
          this.decoratedTo = viewport.to;
        }
      }
    },
    { decorations: (p) => p.decorations },
  );
  const module = (highlighter as { module?: Parameters<typeof EditorView.styleModule.of>[0] | null }).module;
  return [Prec.high(plugin), module ? EditorView.styleModule.of(module) : []];
}
