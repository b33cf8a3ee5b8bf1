// @vitest-environment happy-dom
import { search } from "@codemirror/search";
import { EditorState } from "@codemirror/state";
import { EditorView, keymap, runScopeHandlers } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { editorSearchKeymap } from "./searchKeys";

describe("editor search keys", () => {
  let view: EditorView;
  afterEach(() => view.destroy());

  const press = (init: KeyboardEventInit) => {
    view = new EditorView({
      state: EditorState.create({ doc: "word word\nline", extensions: [search(), keymap.of(editorSearchKeymap)] }),
      parent: document.body,
    });
    const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
    return runScopeHandlers(view, event, "editor");
  };

  // Ctrl+F opens the app's search dialog and Ctrl+G its graph view (with or
  // without Shift); the editor must leave those keys to the window.
  it.each([
    ["Ctrl-F", { key: "f", ctrlKey: true }],
    ["Ctrl-G", { key: "g", ctrlKey: true }],
    ["Ctrl-Shift-G", { key: "G", ctrlKey: true, shiftKey: true }],
  ])("%s is not the editor's", (_, init) => {
    expect(press(init)).toBe(false);
  });

  it.each([
    ["F3", { key: "F3" }],
    ["Shift-F3", { key: "F3", shiftKey: true }],
    ["Ctrl-D", { key: "d", ctrlKey: true }],
    ["Ctrl-Alt-G", { key: "g", ctrlKey: true, altKey: true }],
  ])("%s stays the editor's", (_, init) => {
    expect(press(init)).toBe(true);
  });
});
