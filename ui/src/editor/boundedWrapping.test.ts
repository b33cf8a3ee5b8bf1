import { EditorState, type TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { boundedLineWrapping, oversizedLineCount } from "./boundedWrapping";
import { LONG_TEXT } from "./sizeBounds";

const long = "x".repeat(LONG_TEXT + 1);
const atBound = "x".repeat(LONG_TEXT);

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

describe("line wrapping and the size bound", () => {
  it("wraps a note whose lines are all within the bound, and not one with a longer line", () => {
    view = new EditorView({ state: EditorState.create({ doc: `a\n${atBound}\nb`, extensions: boundedLineWrapping() }), parent: document.body });
    expect(view.contentDOM.classList.contains("cm-lineWrapping")).toBe(true);
    view.dispatch({ changes: { from: view.state.doc.line(2).to, insert: "y" } });
    expect(view.contentDOM.classList.contains("cm-lineWrapping")).toBe(false);
    expect(view.dom.classList.contains("cm-unwrapped")).toBe(true);
    expect(view.state.doc.line(2).length).toBe(LONG_TEXT + 1);
    view.dispatch({ changes: { from: view.state.doc.line(2).to - 1, to: view.state.doc.line(2).to } });
    expect(view.contentDOM.classList.contains("cm-lineWrapping")).toBe(true);
  });

  // The count kept through changes must be the count of the text as it is.
  const steps: [string, (s: EditorState) => TransactionSpec][] = [
    ["a long line pasted", (s) => ({ changes: { from: s.doc.length, insert: `\n${long}` } })],
    ["a second one", () => ({ changes: { from: 0, insert: `${long}\n` } })],
    ["a line break splitting the first into two within the bound", () => ({ changes: { from: LONG_TEXT / 2, insert: "\n" } })],
    ["two changes on one long line", (s) => ({ changes: [{ from: s.doc.length - 1, insert: "a" }, { from: s.doc.length - 5, to: s.doc.length - 3 }] })],
    ["lines joined back past the bound", () => ({ changes: { from: LONG_TEXT / 2, to: LONG_TEXT / 2 + 1 } })],
    ["everything replaced", () => ({ changes: { from: 0, to: view!.state.doc.length, insert: "short" } })],
  ];
  it("keeps its count of long lines through changes", () => {
    view = new EditorView({ state: EditorState.create({ doc: "one\ntwo", extensions: boundedLineWrapping() }), parent: document.body });
    for (const [label, step] of steps) {
      view.dispatch(step(view.state));
      const fresh = EditorState.create({ doc: view.state.doc, extensions: oversizedLineCount }).field(oversizedLineCount);
      expect(view.state.field(oversizedLineCount), label).toBe(fresh);
    }
    expect(view.state.field(oversizedLineCount)).toBe(0);
  });
});
