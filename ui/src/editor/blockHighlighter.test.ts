// @vitest-environment happy-dom
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { highlightTree } from "@lezer/highlight";
import { afterEach, describe, expect, it } from "vitest";
import { drawnClasses } from "../testkit/drawnClasses";
import { seededRandom } from "../testkit/seededRandom";
import { highlightVisible } from "./blockHighlighter";
import { markdownHighlight, markdownHighlightStyle } from "./markdownHighlightStyle";
import { markdownMode } from "./markdownMode";

const SECTION = [
  "# Heading with *emphasis*",
  "",
  "Prose with **bold**, ~~struck~~, `code`, a [link](https://example.org) and <b>inline html</b>.",
  "",
  "- item with [[wikilink]]",
  "  1. nested `code`",
  "",
  "> quoted **strong**",
  "",
  "| A | B |",
  "| --- | --- |",
  "| *1* | 2 |",
  "",
  "<div class=\"x\"><i>block</i></div>",
  "```js",
  "let x = 1;",
  "```",
  "Setext",
  "===",
  "",
].join("\n");
const DOC = Array.from({ length: 8 }, () => SECTION).join("\n");

describe("highlighting block by block", () => {
  const tree = markdownMode().language.parser.parse(DOC);
  const spans = (walk: (put: (f: number, t: number, c: string) => void) => void) => {
    const out: string[] = [];
    walk((f, t, c) => out.push(`${f}-${t} ${c}`));
    return out;
  };
  // windows that start and end inside blocks, between them, and at the ends
  const windows: [number, number][] = [[0, DOC.length], [0, 1], [5, 400], [DOC.length - 300, DOC.length]];
  for (let i = 0; i < 40; i++) {
    const from = Math.floor((i * 7919) % DOC.length);
    windows.push([from, Math.min(DOC.length, from + 1 + ((i * 104729) % 700))]);
  }
  it.each(windows)("styles [%i, %i) as the stock walk does", (from, to) => {
    const stock = spans((put) => highlightTree(tree, markdownHighlight, put, from, to));
    expect(stock.length).toBeGreaterThan(to - from > 200 ? 5 : -1);
    expect(spans((put) => highlightVisible(tree, markdownHighlight, from, to, put))).toEqual(stock);
  });
});

// Typing inside a paragraph or heading draws only that block again; after
// every edit the editor's highlighting must be what the stock walk gives
// for the whole visible text.
describe("highlighting while typing", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    view = null;
  });
  // what the editor's decorations give each visible stretch, and the stock walk's
  const drawn = (v: EditorView) => {
    const out: string[] = [];
    for (const { from, to } of v.visibleRanges) {
      for (const { from: f, to: t, cls } of drawnClasses(v, from, to)) {
        if (f < to && t > from) out.push(`${Math.max(f, from)}-${Math.min(t, to)} ${cls}`);
      }
    }
    return out.sort();
  };
  const stock = (v: EditorView) => {
    const out: string[] = [];
    for (const { from, to } of v.visibleRanges) highlightTree(syntaxTree(v.state), markdownHighlight, (f, t, c) => out.push(`${f}-${t} ${c}`), from, to);
    return out.sort();
  };
  // typing at a caret mostly, with the marks that change a line's inline parse
  const TYPED = ["x", "y", " ", "*", "**", "`", "~~", "[", "]", "(", ")", "<b>", "[[", "]]", "_", "# "];

  // A change that retypes the markup before a word with it (an input
  // method's replacement) leaves the same tree, moved, as typing the word's
  // letter alone would: the markup's style must still be drawn.
  it("draws the markup a wider change retyped", () => {
    const doc = "Some *emphasis* word here";
    const state = EditorState.create({ doc, extensions: [markdownMode(), markdownHighlightStyle()] });
    ensureSyntaxTree(state, state.doc.length, 10_000);
    view = new EditorView({ state: state.update({}).state, parent: document.body });
    const from = doc.indexOf("*");
    const to = doc.indexOf(" here");
    view.dispatch({ changes: { from, to, insert: `${doc.slice(from, to)}s` } });
    expect(drawn(view).some((d) => d.startsWith(`${from + 1}-`))).toBe(true);
    expect(drawn(view)).toEqual(stock(view));
  });

  it.each([1, 2, 3, 4])("draws what the stock walk draws (seed %i)", (seed) => {
    const random = seededRandom(seed);
    // a quote of two paragraphs: its style reaches over both
    const doc = Array.from({ length: 3 }, () => `${SECTION}\n> a quoted paragraph\n>\n> and a *second* one\n`).join("\n");
    const state = EditorState.create({ doc, extensions: [markdownMode(), markdownHighlightStyle()] });
    ensureSyntaxTree(state, state.doc.length, 10_000);
    view = new EditorView({ state: state.update({}).state, parent: document.body });
    let caret = Math.floor(random() * doc.length);
    for (let step = 0; step < 200; step++) {
      const roll = random();
      const length = view.state.doc.length;
      if (roll < 0.1) caret = Math.floor(random() * (length + 1));
      if (roll < 0.15) {
        view.dispatch({ changes: { from: caret, insert: "\n" }, selection: { anchor: caret + 1 } });
        caret++;
      } else if (roll < 0.3 && caret > 0) {
        view.dispatch({ changes: { from: caret - 1, to: caret }, selection: { anchor: caret - 1 } });
        caret--;
      } else {
        const insert = TYPED[Math.floor(random() * TYPED.length)];
        view.dispatch({ changes: { from: caret, insert }, selection: { anchor: caret + insert.length } });
        caret += insert.length;
      }
      // a parse left unfinished (a busy machine) keeps what was drawn until
      // the background parse catches up, as the stock highlighter does
      if (syntaxTree(view.state).length < view.state.doc.length) {
        ensureSyntaxTree(view.state, view.state.doc.length, 10_000);
        view.dispatch({});
      }
      expect(drawn(view), `step ${step}`).toEqual(stock(view));
    }
  });
});
