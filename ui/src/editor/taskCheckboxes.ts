// Task boxes drawn as checkboxes off the active lines; a click toggles the
// character between the brackets.
import type { Extension, Range } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate, WidgetType } from "@codemirror/view";
import { activeLineNumbers } from "./activeLines";
import { CHANGE_TAGS } from "./changeTags";
import { LONG_TEXT } from "./sizeBounds";
import { TASK_LINE } from "./taskLine";
import { typedParagraph } from "./typingScope";

// Toggles the box that starts at `boxFrom` ("[", state, "]").
export function toggleTaskAt(view: EditorView, boxFrom: number): boolean {
  const { state } = view;
  if (state.readOnly) return false;
  const mark = state.sliceDoc(boxFrom + 1, boxFrom + 2);
  const checked = mark === "x" || mark === "X";
  view.dispatch({
    changes: { from: boxFrom + 1, to: boxFrom + 2, insert: checked ? " " : "x" },
    userEvent: CHANGE_TAGS.toggleTask,
  });
  return true;
}

export class TaskCheckboxWidget extends WidgetType {
  constructor(readonly checked: boolean, readonly pos: number) {
    super();
  }
  override eq(other: TaskCheckboxWidget): boolean {
    return other.checked === this.checked && other.pos === this.pos;
  }
  toDOM(view: EditorView): HTMLElement {
    const input = document.createElement("input");
    input.type = "checkbox";
    input.className = "cm-task-checkbox";
    input.checked = this.checked;
    input.setAttribute("aria-label", "Done");
    input.addEventListener("mousedown", (e) => {
      e.preventDefault();
      toggleTaskAt(view, view.posAtDOM(input));
    });
    // The text decides the checked state; the input never flips on its own.
    input.addEventListener("click", (e) => e.preventDefault());
    return input;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

function buildBoxes(view: EditorView): DecorationSet {
  const { doc } = view.state;
  const active = activeLineNumbers(view.state);
  const out: Range<Decoration>[] = [];
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = doc.lineAt(pos);
      const m = active.has(line.number) || line.length > LONG_TEXT ? null : TASK_LINE.exec(line.text);
      if (m) {
        const start = line.from + line.text.indexOf(m[1]);
        const checked = m[1][1] !== " ";
        out.push(Decoration.replace({ widget: new TaskCheckboxWidget(checked, start) }).range(start, start + 3));
      }
      pos = line.to + 1;
    }
  }
  return Decoration.set(out);
}

export function taskCheckboxes(): Extension {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      constructor(view: EditorView) {
        this.decorations = buildBoxes(view);
      }
      update(u: ViewUpdate) {
        // The typed line is active and draws no box; the others only move.
        if (typedParagraph(u)) this.decorations = this.decorations.map(u.changes);
        else if (u.docChanged || u.viewportChanged || u.selectionSet) this.decorations = buildBoxes(u.view);
      }
    },
    { decorations: (p) => p.decorations },
  );
}
