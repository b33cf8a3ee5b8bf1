// @vitest-environment happy-dom
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { EditorState, type TransactionSpec } from "@codemirror/state";
import { type DecorationSet, EditorView } from "@codemirror/view";
import { decorationParts } from "../testing/decorationParts";
import { afterEach, describe, expect, it } from "vitest";
import { markdownMode } from "../markdownMode";
import { buildInline, inlinePreview } from "./inlinePreview";

const identity = (t: string) => t;
const plugin = inlinePreview(identity);

const DOC = [
  "A paragraph of three lines, the caret on", // 1
  "this one, with half* a star and", // 2
  "a [site](https://example.org) on the last.", // 3
  "", // 4
  "# A heading with `code`", // 5
  "", // 6
  "One line with **bold** and ![pic](p.png).", // 7
].join("\n");

let view: EditorView | null = null;
afterEach(() => {
  view?.destroy();
  view = null;
});

function drawn(deco: DecorationSet, state: EditorState): string[] {
  const out: string[] = [];
  deco.between(0, state.doc.length, (from, to, d) => {
    const { widget, className } = decorationParts(d);
    const kind = widget ? widget.constructor.name : className ?? "hidden";
    out.push(`${from}-${to} ${kind} ${JSON.stringify(state.sliceDoc(from, to))}`);
  });
  return out;
}

// The plugin keeps its decorations while typing inside a paragraph or a
// heading; after each step they must be what a build from scratch draws,
// also where typing on one line changes the inline parse of another.
describe("the inline preview while typing", () => {
  const end = (line: number) => (s: EditorState) => s.doc.line(line).to;
  const steps: [string, (s: EditorState) => TransactionSpec][] = [
    ["plain typing on the first line", (s) => ({ changes: { from: end(1)(s), insert: " it" }, selection: { anchor: end(1)(s) + 3 } })],
    ["a star that makes emphasis reaching the second line", (s) => ({ changes: { from: end(1)(s), insert: " *this" }, selection: { anchor: end(1)(s) + 6 } })],
    ["more typing after it", (s) => ({ changes: { from: end(1)(s), insert: "x" }, selection: { anchor: end(1)(s) + 1 } })],
    ["the star taken back", (s) => ({ changes: { from: end(1)(s) - 6, to: end(1)(s) - 4 }, selection: { anchor: end(1)(s) - 2 } })],
    ["a bracket that breaks the link on the last line", (s) => ({ changes: { from: end(1)(s), insert: " [" }, selection: { anchor: end(1)(s) + 2 } })],
    ["typing in the heading", (s) => ({ selection: { anchor: end(5)(s) } })],
    ["heading text", (s) => ({ changes: { from: end(5)(s), insert: " more" }, selection: { anchor: end(5)(s) + 5 } })],
    ["typing in the one-line paragraph", (s) => ({ selection: { anchor: end(7)(s) } })],
    ["one-line text", (s) => ({ changes: { from: end(7)(s), insert: " ok" }, selection: { anchor: end(7)(s) + 3 } })],
  ];

  it("after each step", () => {
    const state = EditorState.create({ doc: DOC, selection: { anchor: DOC.indexOf(", the caret on") }, extensions: [markdownMode(), plugin] });
    ensureSyntaxTree(state, state.doc.length, 10_000);
    view = new EditorView({ state: state.update({}).state, parent: document.body });
    view.dispatch({ selection: { anchor: view.state.doc.line(1).to } });
    for (const [label, step] of steps) {
      view.dispatch({ ...step(view.state), userEvent: "input.type" });
      const kept = view.plugin(plugin)!.decorations;
      expect(drawn(kept, view.state), label).toEqual(drawn(buildInline(view, identity), view.state));
    }
  });
});

// Another member's edits arrive on lines the caret is not on, which the
// preview draws: the decorations kept must again be a fresh build's.
describe("the inline preview while another member types elsewhere", () => {
  const end = (line: number) => (s: EditorState) => s.doc.line(line).to;
  const at = (line: number, col: number) => (s: EditorState) => s.doc.line(line).from + col;
  const steps: [string, (s: EditorState) => TransactionSpec][] = [
    ["plain text at the end of the link's line", (s) => ({ changes: { from: end(3)(s), insert: " ok" } })],
    ["a bracket that breaks the link", (s) => ({ changes: { from: at(3, 2)(s), insert: "[" } })],
    ["the bracket taken back", (s) => ({ changes: { from: at(3, 2)(s), to: at(3, 3)(s) } })],
    ["a star that makes emphasis with the one on the line below", (s) => ({ changes: { from: at(1, 2)(s), insert: "*" } })],
    ["text inside the heading's code", (s) => ({ changes: { from: end(5)(s) - 1, insert: "d" } })],
    ["a character deleted from the bold word", (s) => ({ changes: { from: at(7, 16)(s), to: at(7, 17)(s) } })],
    ["the image's address changed", (s) => ({ changes: { from: end(7)(s) - 6, insert: "q" } })],
  ];

  it("after each edit", () => {
    const doc = `${DOC}\n\ncaret here`;
    const state = EditorState.create({ doc, selection: { anchor: doc.length }, extensions: [markdownMode(), plugin] });
    ensureSyntaxTree(state, state.doc.length, 10_000);
    view = new EditorView({ state: state.update({}).state, parent: document.body });
    for (const [label, step] of steps) {
      view.dispatch(step(view.state));
      const kept = view.plugin(plugin)!.decorations;
      expect(drawn(kept, view.state), label).toEqual(drawn(buildInline(view, identity), view.state));
    }
  });
});

// The first parse of a long note stops short of its end. A key typed while
// the parse catches up brings a tree that holds blocks the old one did not:
// those must be drawn, not left as source.
describe("the inline preview of a note whose parse grows while typing", () => {
  it("draws what the grown parse holds", () => {
    // a first line past where the first parse stops, so the list after it is
    // in view but not yet parsed
    const lines = [`First line ${"of words ".repeat(400)}and the caret here.`, ""];
    for (let i = 0; i < 120; i++) lines.push(`- item **${i}** of a list long enough to pass the first parse`, "");
    const doc = lines.join("\n");
    const state = EditorState.create({ doc, selection: { anchor: lines[0].length }, extensions: [markdownMode(), plugin] });
    view = new EditorView({ state, parent: document.body });
    expect(syntaxTree(view.state).length).toBeLessThan(doc.length);
    // the parse reaching further, as the editor's own parse does in the key's transaction
    ensureSyntaxTree(view.state, doc.length, 10_000);
    view.dispatch({ changes: { from: lines[0].length, insert: "x" }, selection: { anchor: lines[0].length + 1 }, userEvent: "input.type" });
    expect(syntaxTree(view.state).length).toBe(view.state.doc.length);
    const kept = drawn(view.plugin(plugin)!.decorations, view.state);
    const fresh = drawn(buildInline(view, identity), view.state);
    expect(fresh.some((d) => d.includes("BulletWidget"))).toBe(true);
    expect(kept).toEqual(fresh);
  });
});

// What a line reads as in the preview: hidden ranges gone, widgets named.
function shownText(state: EditorState, deco: DecorationSet): string {
  let out = "";
  let at = 0;
  deco.between(0, state.doc.length, (from, to, d) => {
    const { widget, className } = decorationParts(d);
    if (className) return;
    out += state.sliceDoc(at, from) + (widget ? `<${widget.constructor.name}>` : "");
    at = to;
  });
  return out + state.sliceDoc(at);
}

describe("wikilinks in the preview", () => {
  it.each([
    ["an image mark before a wikilink", "See ![[name.png]] here", "See ![[name.png]] here"],
    ["an image mark at the start", "![[diagram.png]]", "![[diagram.png]]"],
    ["a link beside a wikilink", "A [site](https://example.org) and [[Plan]]", "A site and [[Plan]]"],
    ["an image whose text holds a wikilink", "An ![alt [[x]]](p.png) c", "An ![alt [[x]]](p.png) c"],
    ["emphasis around a wikilink", "Some *[[Plan]]* text", "Some [[Plan]] text"],
    ["stars inside a wikilink", "Stars [[a *b* c]] stay", "Stars [[a *b* c]] stay"],
    ["an image beside a wikilink", "![dot](d.png) and [[Plan]]", "<ImageWidget> and [[Plan]]"],
  ])("%s", (_label, line, shown) => {
    const doc = `${line}\n\ncaret`;
    const state = EditorState.create({ doc, selection: { anchor: doc.length }, extensions: [markdownMode(), plugin] });
    ensureSyntaxTree(state, state.doc.length, 10_000);
    view = new EditorView({ state, parent: document.body });
    expect(shownText(view.state, buildInline(view, identity)).split("\n")[0]).toBe(shown);
  });
});
