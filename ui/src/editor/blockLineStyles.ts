// Line classes for quotes, code blocks and rules; active lines keep them.
import { syntaxTree } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { editedParagraph } from "./typingScope";

export function lineClasses(view: EditorView): Map<number, Set<string>> {
  const { doc } = view.state;
  const classes = new Map<number, Set<string>>();
  const add = (lineFrom: number, cls: string) => {
    let set = classes.get(lineFrom);
    if (!set) classes.set(lineFrom, (set = new Set()));
    set.add(cls);
  };
  const tree = syntaxTree(view.state);
  for (const { from, to } of view.visibleRanges) {
    tree.iterate({
      from,
      to,
      enter: (ref) => {
        const name = ref.name;
        if (name === "Blockquote" || name === "FencedCode" || name === "CodeBlock") {
          const first = doc.lineAt(ref.from);
          const last = ref.to > ref.from && doc.lineAt(ref.to).from === ref.to ? doc.lineAt(ref.to - 1) : doc.lineAt(ref.to);
          // Only the visible lines need their classes.
          const start = Math.max(first.number, doc.lineAt(from).number);
          const end = Math.min(last.number, doc.lineAt(to).number);
          for (let n = start; n <= end; n++) {
            const line = doc.line(n);
            if (name === "Blockquote") add(line.from, "cm-blockquote");
            else {
              add(line.from, "cm-codeblock");
              if (n === first.number) add(line.from, "cm-codeblock-open");
              if (n === last.number) add(line.from, "cm-codeblock-close");
            }
          }
          return name === "Blockquote";
        }
        if (name === "HorizontalRule") add(doc.lineAt(ref.from).from, "cm-hr");
        if (name === "Paragraph" || name.startsWith("ATXHeading") || name.startsWith("SetextHeading") || name === "Table") return false;
        return true;
      },
    });
  }
  return classes;
}

function build(view: EditorView): DecorationSet {
  const ranges = [...lineClasses(view)]
    .sort((a, b) => a[0] - b[0])
    .map(([from, set]) => Decoration.line({ class: [...set].join(" ") }).range(from));
  return Decoration.set(ranges);
}

export function blockLineStyles(): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = build(view);
      }
      update(u: ViewUpdate) {
        // An edit inside a paragraph or heading, on any line (another
        // member's too), changes no quote, code block or rule.
        if (editedParagraph(u)) this.decorations = this.decorations.map(u.changes);
        else if (u.docChanged || u.viewportChanged || syntaxTree(u.startState) !== syntaxTree(u.state)) this.decorations = build(u.view);
      }
    },
    { decorations: (p) => p.decorations },
  );
}
