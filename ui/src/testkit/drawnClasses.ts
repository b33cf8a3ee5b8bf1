// The classes an editor's decorations give its text, read from every
// decoration source the view has: for tests that compare what is drawn
// with a fresh reading of the document.
import { type DecorationSet, EditorView } from "@codemirror/view";

export interface DrawnClass {
  from: number;
  to: number;
  cls: string;
}

// Every decoration with a class that touches [from, to].
export function drawnClasses(v: EditorView, from = 0, to = v.state.doc.length): DrawnClass[] {
  const out: DrawnClass[] = [];
  for (const source of v.state.facet(EditorView.decorations)) {
    const set = (typeof source === "function" ? source(v) : source) as DecorationSet;
    set.between(from, to, (f, t, d) => {
      // CodeMirror keeps the options a decoration was made with on the decoration itself
      const cls = (d.spec as { class?: string }).class;
      if (cls) out.push({ from: f, to: t, cls });
    });
  }
  return out;
}
