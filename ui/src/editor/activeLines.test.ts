import { EditorSelection, EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { seededRandom } from "../testkit/seededRandom";
import { activeLineNumbers, activeSpans, touchesActiveSpan } from "./activeLines";

// A stretch touches the active spans exactly when one of the lines it covers
// is active, for every stretch of a small note, under selections of one and
// several ranges, empty ones, ones ending at a line's start or end, and
// ranges on neighbouring lines.
describe("the active lines as spans", () => {
  const doc = ["one", "", "three", "four four", "", "", "seven", "eight"].join("\n");
  const random = seededRandom(7);
  const selections: EditorSelection[] = [
    EditorSelection.single(0),
    EditorSelection.single(doc.length),
    EditorSelection.single(4),
    EditorSelection.create([EditorSelection.range(5, 10), EditorSelection.cursor(11)]),
    EditorSelection.create([EditorSelection.cursor(0), EditorSelection.cursor(doc.length)]),
  ];
  for (let i = 0; i < 20; i++) {
    const ranges = Array.from({ length: 1 + Math.floor(random() * 3) }, () => {
      const a = Math.floor(random() * (doc.length + 1));
      return EditorSelection.range(a, Math.min(doc.length, a + Math.floor(random() * 12)));
    });
    selections.push(EditorSelection.create(ranges));
  }
  it.each(selections.map((s, i) => [i, s] as const))("selection %i", (_i, selection) => {
    const state = EditorState.create({ doc, selection, extensions: EditorState.allowMultipleSelections.of(true) });
    const lines = activeLineNumbers(state);
    const spans = activeSpans(state);
    for (let from = 0; from <= doc.length; from++) {
      for (let to = from; to <= doc.length; to++) {
        const first = state.doc.lineAt(from).number;
        const last = state.doc.lineAt(to).number;
        const expected = [...lines].some((n) => n >= first && n <= last);
        expect(touchesActiveSpan(spans, from, to), `${from}-${to}`).toBe(expected);
      }
    }
  });
});
