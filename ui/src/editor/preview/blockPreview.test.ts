import { ensureSyntaxTree, syntaxTreeAvailable } from "@codemirror/language";
import { EditorSelection, EditorState, type TransactionSpec } from "@codemirror/state";
import type { DecorationSet } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { markdownMode } from "../markdownMode";
import { blockDecorationsFromScratch, blockPreviewField, blocksFoundFromScratch } from "./blockPreview";
import { HtmlBlockWidget, TableWidget } from "./widgets";
import { decorationParts } from "../testing/decorationParts";
import { seededRandom } from "../../testkit/seededRandom";

const DOC = [
  "# Title", // 1
  "", // 2
  "Some prose here.", // 3
  "", // 4
  "| A | B |", // 5
  "| --- | --- |", // 6
  "| 1 | 2 |", // 7
  "", // 8
  "<div><b>html</b></div>", // 9
  "", // 10
  "```html", // 11
  "<p>fence</p>", // 12
  "```", // 13
  "", // 14
  "```html", // 15
  "   ", // 16
  "```", // 17
  "", // 18
  "> <div>quoted</div>", // 19
  "", // 20
  "```js", // 21
  "let x = 1;", // 22
  "```", // 23
  "", // 24
  "More prose.", // 25
].join("\n");

const identity = (t: string) => t;
const field = blockPreviewField(identity);

function stateAt(line: number, doc = DOC) {
  const probe = EditorState.create({ doc });
  return EditorState.create({ doc, selection: { anchor: probe.doc.line(line).from }, extensions: [markdownMode(), field] });
}

// The state once the parse has caught up with the whole note, as the editor's
// background parse makes it (a busy machine can leave even a short note's
// first parse unfinished).
function parsedStateAt(line: number, doc = DOC) {
  const state = stateAt(line, doc);
  ensureSyntaxTree(state, state.doc.length, 10_000);
  return state.update({}).state;
}

function drawn(deco: DecorationSet, state: EditorState) {
  const out: string[] = [];
  deco.between(0, state.doc.length, (from, to, d) => {
    const w = decorationParts(d).widget;
    const kind = w instanceof TableWidget ? "table" : w instanceof HtmlBlockWidget ? `html:${w.html}` : "?";
    out.push(`${state.doc.lineAt(from).number}-${state.doc.lineAt(to).number} ${kind}`);
  });
  return out;
}

describe("live preview blocks", () => {
  it("draws tables, HTML blocks and html fences off the active lines; blank html fences and other code stay source", () => {
    const state = parsedStateAt(25);
    expect(drawn(state.field(field).deco, state)).toEqual([
      "5-7 table",
      "9-9 html:<div><b>html</b></div>",
      "11-13 html:<p>fence</p>",
      "19-19 html:<div>quoted</div>",
    ]);
  });

  it.each([
    [6, "the table"],
    [9, "the HTML block"],
    [13, "the html fence, from its closing line"],
  ])("shows the source of a block while the caret is on line %i (%s)", (line) => {
    const state = parsedStateAt(line);
    expect(drawn(state.field(field).deco, state).some((d) => d.startsWith(`${line}-`) || d.includes(`-${line} `))).toBe(false);
    expect(drawn(state.field(field).deco, state).length).toBe(3);
  });

  it("a selection across blocks shows all of them as source", () => {
    const state = parsedStateAt(1).update({ selection: EditorSelection.range(0, parsedStateAt(1).doc.line(12).from) }).state;
    expect(drawn(state.field(field).deco, state)).toEqual(["19-19 html:<div>quoted</div>"]);
  });
});

// The field maps its blocks while typing in prose; after any sequence of
// edits and caret moves it must hold what a walk from scratch finds.
describe("live preview blocks stay right while editing", () => {
  const steps: [string, (s: EditorState) => TransactionSpec][] = [
    ["type in prose", (s) => ({ changes: { from: s.doc.line(3).to, insert: "x" }, selection: { anchor: s.doc.line(3).to + 1 } })],
    ["move into the table", (s) => ({ selection: { anchor: s.doc.line(6).from } })],
    ["type in the table", (s) => ({ changes: { from: s.doc.line(7).to, insert: " 3 |" } })],
    ["move back to prose", (s) => ({ selection: { anchor: s.doc.line(3).from } })],
    ["open a fence above everything", (s) => ({ changes: { from: s.doc.line(3).from, insert: "```\n" } })],
    ["close it again", (s) => ({ changes: { from: s.doc.line(3).from, to: s.doc.line(3).to + 1 } })],
    ["turn prose into an HTML block", (s) => ({ changes: { from: s.doc.line(3).from, insert: "<div>" }, selection: { anchor: s.doc.line(25).from } })],
    ["type in the last line", (s) => ({ changes: { from: s.doc.length, insert: " more" }, selection: { anchor: s.doc.length + 5 } })],
    ["a delimiter under prose makes a table", (s) => ({ changes: { from: s.doc.line(25).to, insert: "\n| --- |" } })],
    ["type a pipe in the heading", (s) => ({ changes: { from: s.doc.line(1).to, insert: " |" }, selection: { anchor: 1 } })],
    ["delete the table's delimiter row", (s) => ({ changes: { from: s.doc.line(6).from, to: s.doc.line(7).from } })],
    ["type in the heading", () => ({ changes: { from: 3, insert: "ab" } })],
  ];

  it("after each step", () => {
    let state = parsedStateAt(25);
    for (const [label, step] of steps) {
      state = state.update(step(state)).state;
      expect(drawn(state.field(field).deco, state), label).toEqual(drawn(blockDecorationsFromScratch(state, identity), state));
    }
  });
});

describe("typing in prose keeps the drawn widgets", () => {
  const widgets = (state: EditorState) => {
    const out: unknown[] = [];
    state.field(field).deco.between(0, state.doc.length, (_f, _t, d) => void out.push(decorationParts(d).widget));
    return out;
  };

  it.each([
    ["at the end of a paragraph line", (s: EditorState) => s.doc.line(3).to],
    ["in the middle of a paragraph", (s: EditorState) => s.doc.line(3).from + 4],
    ["at the end of the note", (s: EditorState) => s.doc.length],
    ["in a heading", () => 3],
  ])("%s", (_, at) => {
    let state = parsedStateAt(25);
    state = state.update({ selection: { anchor: at(state) } }).state;
    const before = widgets(state);
    for (let i = 0; i < 3; i++) {
      const pos = state.selection.main.head;
      state = state.update({ changes: { from: pos, insert: "x" }, selection: { anchor: pos + 1 } }).state;
    }
    const after = widgets(state);
    expect(after.length).toBe(before.length);
    after.forEach((w, i) => expect(w).toBe(before[i]));
  });
});

// A long note is drawn from what the editor has parsed so far: typing must
// not wait for a parse of the whole note, nor re-parse to its end on every
// later key.
describe("live preview blocks of a long note", () => {
  const paragraphs = (n: number, text: (i: number) => string) => Array.from({ length: n }, (_, i) => `${text(i)}\n`).join("\n");
  const prose = paragraphs(50, (i) => `Line ${i} of plain prose, long enough.`);
  const table = ["| A | B |", "| --- | --- |", ...Array.from({ length: 200 }, (_, i) => `| ${i} | row |`)];
  const tail = paragraphs(3000, (i) => (i % 50 === 0 ? "<div>late block</div>" : `Tail line ${i}.`));
  const doc = `${prose}\n${table.join("\n")}\n\n${tail}`;
  const tableRows = (state: EditorState) => {
    const rows: number[] = [];
    state.field(field).deco.between(0, state.doc.length, (from, to, d) => {
      if (decorationParts(d).widget instanceof TableWidget) rows.push(state.doc.sliceString(from, to).split("\n").length);
    });
    return rows;
  };
  const lateBlocks = (state: EditorState) => drawn(state.field(field).deco, state).filter((d) => d.includes("late block")).length;

  it("typing leaves the parse where it was, and the later blocks are drawn once the parse reaches them", () => {
    let state = stateAt(1, doc);
    // the first parse has a time budget, which a busy machine can spend
    // before the table: take it past the table, and no further
    ensureSyntaxTree(state, prose.length + 1 + table.join("\n").length, 10_000);
    state = state.update({}).state;
    for (let i = 0; i < 3; i++) state = state.update({ changes: { from: state.doc.line(1).to, insert: "x" } }).state;
    expect(syntaxTreeAvailable(state, state.doc.length)).toBe(false);
    expect(tableRows(state)).toEqual([table.length]);
    expect(lateBlocks(state)).toBeLessThan(60);
    // what the editor's background parse does, then hands over in a transaction
    ensureSyntaxTree(state, state.doc.length, 10_000);
    state = state.update({}).state;
    expect(tableRows(state)).toEqual([table.length]);
    expect(lateBlocks(state)).toBe(60);
    expect(drawn(state.field(field).deco, state)).toEqual(drawn(blockDecorationsFromScratch(state, identity), state));
  });
});

// Random edits, caret moves and steps of the parse, the same on every run
// (mulberry32): the field found again only where things changed must hold
// what a walk from scratch finds, widget contents included.
describe("live preview blocks after random edits", () => {
  const seeded = seededRandom;
  const SNIPPETS = ["x", "word ", "\n", "\n\n", "```", "```html\n", "- ", "> ", "---", "|", "| --- |\n", "| a | b |\n", "<div>", "</div>", "<p>p</p>\n", "    ", "# ", "1. ", "<!--", "-->", "<script>"];
  const contents = (deco: DecorationSet, state: EditorState) => {
    const out: string[] = [];
    deco.between(0, state.doc.length, (from, to, d) => {
      const w = decorationParts(d).widget;
      out.push(`${from}-${to} ${w instanceof HtmlBlockWidget ? `html:${w.html}` : w instanceof TableWidget ? `table:${state.sliceDoc(from, to)}` : "?"}`);
    });
    return out;
  };
  const long = Array.from({ length: 40 }, () => DOC).join("\n\n");

  it.each([
    [1, DOC, true],
    [2, DOC, true],
    [3, long, false],
    [4, long, false],
    // a blank line typed just before a drawn block
    [19, DOC, true],
    [53, long, false],
  ])("seed %i", (seed, doc, parsed) => {
    const random = seeded(seed);
    let state = parsed ? parsedStateAt(25, doc) : stateAt(1, doc);
    for (let step = 0; step < 150; step++) {
      const roll = random();
      const at = Math.floor(random() * (state.doc.length + 1));
      if (roll < 0.2) {
        state = state.update({ selection: { anchor: at } }).state;
      } else if (roll < 0.3 && !parsed) {
        // what the editor's background parse hands over, a stretch at a time
        ensureSyntaxTree(state, Math.min(state.doc.length, at + 2000), 10_000);
        state = state.update({}).state;
      } else if (roll < 0.5 && state.doc.length > 0) {
        state = state.update({ changes: { from: at, to: Math.min(state.doc.length, at + 1 + Math.floor(random() * 30)) } }).state;
      } else {
        const insert = SNIPPETS[Math.floor(random() * SNIPPETS.length)];
        state = state.update({ changes: { from: at, insert }, selection: random() < 0.5 ? { anchor: at + insert.length } : undefined }).state;
      }
      expect(contents(state.field(field).found, state), `step ${step}`).toEqual(contents(blocksFoundFromScratch(state, identity), state));
      expect(contents(state.field(field).deco, state), `step ${step}`).toEqual(contents(blockDecorationsFromScratch(state, identity), state));
    }
  });
});
