import { autocompletion, CompletionContext, type Completion } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { slashCompletion } from "./slashMenu";
import { fakeView, marked, stateFrom } from "./testing/docWithSelection";

function offered(text: string) {
  const state = stateFrom(text);
  return { state, result: slashCompletion(new CompletionContext(state, state.selection.main.head, false)) };
}

const labels = (text: string) => offered(text).result?.options.map((o) => o.label) ?? null;

describe("slash menu source", () => {
  it.each([
    ["/", ["/Heading 1", "/Heading 2", "/Heading 3", "/Bullet list", "/Numbered list", "/Task", "/Quote", "/Code block", "/Table", "/Divider"]],
    ["/h", ["/Heading 1", "/Heading 2", "/Heading 3", "/Task", "/Divider"]],
    ["  /TAB", ["/Table"]],
    ["/todo", ["/Task"]],
    ["/ol", ["/Numbered list"]],
    ["/zzz", []],
  ])("%j offers %j", (typed, want) => {
    expect(labels(typed + "‸")).toEqual(want);
  });

  it.each(["text /h‸", "a/‸", "/h-x‸", "/h ‸"])("%j offers nothing", (text) => {
    expect(labels(text)).toBeNull();
  });

  it("replaces the slash and query, keeps the order and turns off filtering", () => {
    const { result } = offered("x\n/hea‸");
    expect(result).toMatchObject({ from: 2, to: 6, filter: false });
    expect(result!.options[0]).toMatchObject({ label: "/Heading 1", detail: "#", type: "keyword" });
  });

  it.each([
    ["Heading 2", "/h‸", "## ‸"],
    ["Code block", "/code‸", "```\n‸\n```"],
    ["Table", "/t‸", "| «Column» | Column |\n| --- | --- |\n|  |  |"],
    ["Divider", "/div‸", "---\n‸"],
    ["Task", "  /task‸", "  - [ ] ‸"],
  ])("choosing %s", (label, before, after) => {
    const { state, result } = offered(before);
    const option = result!.options.find((o) => o.label === "/" + label) as Completion;
    const view = fakeView(state);
    (option.apply as (...a: unknown[]) => void)(view, option, result!.from, result!.to);
    expect(marked(view.state)).toBe(after);
    expect(view.userEvents).toEqual(["input.complete"]);
  });

  it("choosing changes nothing in a read-only state", () => {
    const state = EditorState.create({ doc: "/h", selection: { anchor: 2 }, extensions: [EditorState.readOnly.of(true), autocompletion()] });
    const result = slashCompletion(new CompletionContext(state, 2, false))!;
    const view = fakeView(state);
    (result.options[0].apply as (...a: unknown[]) => void)(view, result.options[0], 0, 2);
    expect(view.state.doc.toString()).toBe("/h");
  });
});
