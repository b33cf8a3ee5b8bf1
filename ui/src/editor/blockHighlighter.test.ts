import { highlightTree } from "@lezer/highlight";
import { describe, expect, it } from "vitest";
import { highlightVisible } from "./blockHighlighter";
import { markdownHighlight } from "./markdownHighlightStyle";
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
