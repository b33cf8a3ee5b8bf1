// @vitest-environment happy-dom
import { insertNewlineAndIndent } from "@codemirror/commands";
import { EditorState } from "@codemirror/state";
import { EditorView, runScopeHandlers } from "@codemirror/view";
import { afterEach, describe, expect, it } from "vitest";
import { continueList, indentListOrInsertSpaces, listKeymap, outdentLines, parseListLine } from "./lists";
import { fakeView, marked, stateFrom } from "./testing/docWithSelection";
import { markdownMode } from "./markdownMode";
import { keymap } from "@codemirror/view";

describe("parseListLine", () => {
  it.each([
    ["- a", { indent: "", nextMarker: "- ", empty: false }],
    ["  *\tb", { indent: "  ", nextMarker: "*\t", empty: false }],
    ["+ [x] done", { indent: "", nextMarker: "+ [ ] ", empty: false }],
    ["- [ ] ", { indent: "", nextMarker: "- [ ] ", empty: true }],
    ["3) c", { indent: "", nextMarker: "4) ", empty: false }],
    ["007. seven", { indent: "", nextMarker: "8. ", empty: false }],
    ["99999999999999999999. big", { indent: "", nextMarker: "100000000000000000000. ", empty: false }],
    ["> quoted", { indent: "", nextMarker: "> ", empty: false }],
    ["- ", { indent: "", nextMarker: "- ", empty: true }],
  ])("%j", (line, want) => {
    expect(parseListLine(line)).toEqual(want);
  });

  it.each(["3.no space", "plain", "-", "#heading", ""])("%j is no list line", (line) => {
    expect(parseListLine(line)).toBeNull();
  });
});

describe("continueList called directly", () => {
  it.each([
    ["numbered with )", "3) c‸", "3) c\n4) ‸"],
    ["checked task gives an unchecked one", "- [x] done‸", "- [x] done\n- [ ] ‸"],
    ["leading zeros are dropped", "007. seven‸", "007. seven\n8. ‸"],
    ["empty indented bullet ends the list", "a\n  - ‸", "a\n  ‸"],
    ["text after the caret moves into the new item", "- ab‸cd", "- ab\n- ‸cd"],
    ["quote", "> q‸", "> q\n> ‸"],
    ["emoji body", "- 😀‸", "- 😀\n- ‸"],
  ])("%s", (_, before, after) => {
    const view = fakeView(stateFrom(before));
    expect(continueList(view)).toBe(true);
    expect(marked(view.state)).toBe(after);
    expect(view.userEvents).toEqual(["input"]);
  });

  it.each([
    ["no space after the number", "3.x‸"],
    ["not a list line", "plain‸"],
    ["a range, not a caret", "- «a»"],
    ["several carets", "- a‸\n- b‸"],
  ])("declines: %s", (_, before) => {
    const view = fakeView(stateFrom(before));
    expect(continueList(view)).toBe(false);
    expect(marked(view.state)).toBe(before);
  });

  it("declines in a read-only state", () => {
    const view = fakeView(stateFrom("- a‸", EditorState.readOnly.of(true)));
    expect(continueList(view)).toBe(false);
  });
});

// Enter as the editor has it: the markdown mode's own continuation first
// (high precedence), then continueList, then the plain newline.
describe("Enter through the keymaps", () => {
  let view: EditorView | null = null;
  afterEach(() => view?.destroy());

  function pressEnter(before: string): string {
    const state = stateFrom(before, [markdownMode(), listKeymap(), keymap.of([{ key: "Enter", run: insertNewlineAndIndent }])]);
    view = new EditorView({ state, parent: document.body });
    const handled = runScopeHandlers(view, new KeyboardEvent("keydown", { key: "Enter" }), "editor");
    expect(handled).toBe(true);
    return marked(view.state);
  }

  it.each([
    ["bullet continues", "- a‸", "- a\n- ‸"],
    ["numbered list continues", "1. a‸", "1. a\n2. ‸"],
    ["checked task continues unchecked", "- [x] a‸", "- [x] a\n- [ ] ‸"],
    // the mode's own rule: an empty item first loosens the list
    ["empty item in a tight list", "- a\n- ‸", "- a\n\n- ‸"],
    // the mode declines inside code; the textual rule still continues
    ["list line inside a fence", "```\n- a‸\n```", "```\n- a\n- ‸\n```"],
    ["plain text gets a plain newline", "text‸", "text\n‸"],
  ])("%s", (_, before, after) => {
    expect(pressEnter(before)).toBe(after);
  });
});

describe("Tab and Shift-Tab", () => {
  it.each([
    ["caret in plain text inserts two spaces there", "ab‸c", "ab  ‸c", "input"],
    ["caret on a list line indents the whole line", "- it‸em", "  - it‸em", "input.indent"],
    ["a selection indents each touched line once", "«a\nb» «c»", "  «a\n  b» «c»", "input.indent"],
  ])("Tab: %s", (_, before, after, tag) => {
    const view = fakeView(stateFrom(before));
    expect(indentListOrInsertSpaces(view)).toBe(true);
    expect(marked(view.state)).toBe(after);
    expect(view.userEvents).toEqual([tag]);
  });

  it.each([
    ["tab and a space both go", "\t x‸", "x‸"],
    ["three spaces lose two", "   x‸", " x‸"],
    ["one space goes", " x‸", "x‸"],
    ["every touched line", "«  a\n\tb»", "«a\nb»"],
  ])("Shift-Tab: %s", (_, before, after) => {
    const view = fakeView(stateFrom(before));
    expect(outdentLines(view)).toBe(true);
    expect(marked(view.state)).toBe(after);
    expect(view.userEvents).toEqual(["input.indent"]);
  });

  it("Shift-Tab on unindented lines changes nothing", () => {
    const view = fakeView(stateFrom("x‸"));
    expect(outdentLines(view)).toBe(true);
    expect(view.userEvents).toEqual([]);
  });

  it("both refuse a read-only state", () => {
    for (const cmd of [indentListOrInsertSpaces, outdentLines]) {
      const view = fakeView(stateFrom("  - a‸", EditorState.readOnly.of(true)));
      expect(cmd(view)).toBe(false);
      expect(marked(view.state)).toBe("  - a‸");
    }
  });
});
