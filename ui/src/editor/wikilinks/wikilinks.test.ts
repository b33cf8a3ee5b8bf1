import { closeBrackets, CompletionContext, insertBracket, type Completion, type CompletionResult } from "@codemirror/autocomplete";
import { EditorSelection, EditorState } from "@codemirror/state";
import { describe, expect, it, vi } from "vitest";
import { fakeView, marked, stateFrom } from "../testing/docWithSelection";
import type { WikilinkTitle } from "./types";
import { wikilinkCompletion } from "./wikilinkCompletion";
import { wikilinkTargetAt } from "./wikilinkTargetAt";

const note = (path: string, title: string, id = path): WikilinkTitle => ({ id, path, title });

const TITLES: WikilinkTitle[] = [
  note("Projects/Plan.md", "Plan"),
  note("2024/wr.md", "Weekly Review"),
  note("Shouting.MD", "Shouting"),
  note("été.md", "Été"),
  note("emoji/😀 face.md", "Smile"),
];

function complete(text: string, titles: readonly WikilinkTitle[] = TITLES): { state: EditorState; result: CompletionResult | null } {
  const state = stateFrom(text);
  const source = wikilinkCompletion({ getTitles: () => titles, onNavigate: () => {} });
  return { state, result: source(new CompletionContext(state, state.selection.main.head, false)) as CompletionResult | null };
}

const labels = (text: string, titles?: readonly WikilinkTitle[]) => complete(text, titles).result?.options.map((o) => o.label) ?? null;

describe("wikilink completion context", () => {
  it("offers the first 50 notes in title order as soon as [[ is typed", () => {
    const many = Array.from({ length: 60 }, (_, i) => note(`n${String(i).padStart(2, "0")}.md`, `T${String(i).padStart(2, "0")}`));
    const { result } = complete("see [[‸", many);
    expect(result!.options.map((o) => o.label)).toEqual(many.slice(0, 50).map((n) => n.path.slice(0, -3)));
    expect(result).toMatchObject({ from: 6, to: 6, filter: false });
  });

  it.each([
    ["by title, any case", "[[weekly‸", ["wr"]],
    ["by file name, any case", "[[WR‸", ["wr"]],
    ["by a folder name: no", "[[Projects‸", []],
    ["no match: nothing from this source", "[[zzz‸", []],
    ["full Unicode lower-casing", "[[ÉT‸", ["été"]],
    ["surrogate pairs in the query", "[[😀‸", ["😀 face"]],
    ["an earlier unclosed pair starts the query", "[[a [[plan‸", []],
  ])("%s", (_, text, want) => {
    expect(labels(text)).toEqual(want);
  });

  it("the replacement starts after the earlier unclosed pair", () => {
    expect(complete("x [[a [[plan‸").result).toMatchObject({ from: 4, to: 12 });
  });

  it.each([
    ["a ] after the brackets ends it", "[[pl]‸"],
    ["a line break ends it", "[[pl\nan‸"],
    ["a single bracket", "[pl‸"],
  ])("%s", (_, text) => {
    expect(labels(text)).toBeNull();
  });

  it("looks back at most 250 characters", () => {
    expect(labels("[[" + "a".repeat(247) + "‸", [note("aaa.md", "x")])).not.toBeNull();
    expect(labels("[[" + "a".repeat(249) + "‸", [note("aaa.md", "x")])).toBeNull();
  });

  it("labels are file names without .md in any case; the title shows only when it differs", () => {
    const { result } = complete("[[‸");
    const byLabel = Object.fromEntries(result!.options.map((o) => [o.label, o.detail]));
    expect(byLabel).toEqual({ Plan: undefined, wr: "Weekly Review", Shouting: undefined, été: "Été", "😀 face": "Smile" });
  });

  it("reads the titles afresh on every run", () => {
    const getTitles = vi.fn(() => TITLES);
    const source = wikilinkCompletion({ getTitles, onNavigate: () => {} });
    const state = stateFrom("[[‸");
    source(new CompletionContext(state, 2, false));
    source(new CompletionContext(state, 2, false));
    expect(getTitles).toHaveBeenCalledTimes(2);
  });
});

describe("accepting a wikilink option", () => {
  function accept(state: EditorState, label: string) {
    const source = wikilinkCompletion({ getTitles: () => TITLES, onNavigate: () => {} });
    const result = source(new CompletionContext(state, state.selection.main.head, false)) as CompletionResult;
    const option = result.options.find((o) => o.label === label) as Completion;
    const view = fakeView(state);
    (option.apply as (...a: unknown[]) => void)(view, option, result.from, result.to);
    return view;
  }

  it("writes the file name and the closing brackets", () => {
    const view = accept(stateFrom("see [[we‸ later"), "wr");
    expect(marked(view.state)).toBe("see [[wr]]‸ later");
    expect(view.userEvents).toEqual(["input.complete"]);
  });

  // The editor closes brackets by itself: typing "[[" at the end of a line
  // gives "[[]]" with the caret in the middle.
  it("replaces closing brackets the editor inserted instead of adding more", () => {
    let state = EditorState.create({ doc: "see ", selection: EditorSelection.cursor(4), extensions: closeBrackets() });
    for (let i = 0; i < 2; i++) state = insertBracket(state, "[")!.state;
    state = state.update({ changes: { from: 6, insert: "pl" }, selection: { anchor: 8 } }).state;
    expect(marked(state)).toBe("see [[pl‸]]");
    expect(marked(accept(state, "Plan").state)).toBe("see [[Plan]]‸");
  });
});

describe("wikilinkTargetAt", () => {
  const at = (text: string) => {
    const state = stateFrom(text);
    return wikilinkTargetAt({ state }, state.selection.main.head);
  };

  it.each([
    ["alias cut off", "x ‸[[Plan|the plan]] y", "Plan"],
    ["heading cut off", "[[Plan#Goals‸]]", "Plan"],
    ["alias before heading", "[[ Plan | a#b ]]‸", "Plan"],
    ["only a heading", "‸[[#Intro]]", ""],
    ["only spaces", "[[   ]]‸", ""],
    ["second link on a line", "[[One]] and ‸[[Two]]", "Two"],
    ["between two links", "[[One]] ‸and [[Two]]", null],
    ["surrogate pairs before the link", "😀😀 [[Smile‸]]", "Smile"],
    ["folder part kept", "[[Projects/Plan‸]]", "Projects/Plan"],
    ["on a later line", "[[a]]\n‸[[b]]", "b"],
  ])("%s", (_, text, want) => {
    expect(at(text)).toBe(want);
  });
});
