// @vitest-environment happy-dom
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { hasWritableEditor, insertBlockAtSelection, setCurrentEditor } from "./currentEditor";
import { readOnlyExtensions } from "./extensions";

function viewOf(doc: string, at: number, readOnly = false) {
  const view = new EditorView({
    state: EditorState.create({ doc, selection: { anchor: at }, extensions: readOnlyExtensions(readOnly) }),
    parent: document.body,
  });
  setCurrentEditor(view);
  return view;
}

afterEach(() => setCurrentEditor(null));

describe("the current editor", () => {
  it("without one, nothing is writable and nothing is inserted", () => {
    expect(hasWritableEditor()).toBe(false);
    expect(insertBlockAtSelection("x")).toBe(false);
  });

  it.each([
    ["at the start", "abc", 0, "![a](/a.png)\nabc", 13],
    ["after a newline", "abc\n", 4, "abc\n![a](/a.png)\n", 17],
    ["mid-line", "abc", 3, "abc\n![a](/a.png)\n", 17],
  ])("inserts a block %s", (_name, doc, at, after, caret) => {
    const view = viewOf(doc, at);
    expect(insertBlockAtSelection("![a](/a.png)")).toBe(true);
    expect(view.state.doc.toString()).toBe(after);
    expect(view.state.selection.main.head).toBe(caret);
    view.destroy();
  });

  it("a read-only editor takes nothing", () => {
    const view = viewOf("abc", 0, true);
    expect(hasWritableEditor()).toBe(false);
    expect(insertBlockAtSelection("x")).toBe(false);
    expect(view.state.doc.toString()).toBe("abc");
    view.destroy();
  });
});
