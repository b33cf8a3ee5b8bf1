// The size bounds of the editor's parse and preview: below them a note is
// drawn as before; above them the text is plain source, kept as written.
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { GFM } from "@lezer/markdown";
import { describe, expect, it } from "vitest";
import { markdownMode } from "./markdownMode";
import { blockDecorationsFromScratch } from "./preview/blockPreview";
import { LONG_BLOCK, LONG_TEXT, MAX_NESTING } from "./sizeBounds";

function parsed(doc: string, extension = markdownMode()) {
  const state = EditorState.create({ doc, extensions: extension });
  const tree = ensureSyntaxTree(state, state.doc.length, 60_000)!;
  const nodes: string[] = [];
  tree.iterate({ enter: (n) => void nodes.push(`${n.name} ${n.from}-${n.to}`) });
  return { state, nodes, names: nodes.map((n) => n.split(" ")[0]) };
}

const stock = () => markdown({ base: markdownLanguage, extensions: GFM });

describe("the parse below the bounds", () => {
  it.each([
    ["headings, emphasis, links and code", "# Title *x*\n\nSome **bold**, `code`, [a](b.md) and [[W|w]].\n\n## Two"],
    ["hard breaks of two and more spaces, and spaces that end nothing", "one  \ntwo   \nthree \nfour     five\\\nsix"],
    ["quotes, lists and tasks nested", "> a\n> > b\n> - c\n>   - [ ] d\n\n1. x\n   - y\n     > z"],
    ["tables, HTML and fences", "| A | B |\n| --- | --- |\n| 1 | 2 |\n\n<div>\n<b>x</b>\n</div>\n\n```html\n<i>y</i>\n```"],
    ["a line and a paragraph just at the bound", `${"w ".repeat(LONG_TEXT / 2 - 3)}**b**\n\n# ${"h".repeat(LONG_TEXT - 8)} *e*`],
    ["quotes nested just below the bound", `${"> ".repeat(MAX_NESTING - 1)}deep *x*`],
  ])("is the stock parse: %s", (_, doc) => {
    expect(parsed(doc).nodes).toEqual(parsed(doc, stock()).nodes);
  });
});

describe("the parse above the bounds", () => {
  it.each([
    ["a heading with a long run of spaces", `# a${" ".repeat(LONG_TEXT)}b`],
    ["a line of prose with emphasis and wikilinks", `${"*w* [[n]] ".repeat(LONG_TEXT / 10)}end`],
    ["quotes nested past the bound", `${">".repeat(MAX_NESTING * 4)} deep`],
    ["list items nested past the bound", `${"- ".repeat(MAX_NESTING * 4)}item`],
  ])("keeps the text as plain source: %s", (_, line) => {
    const doc = `before *x*\n\n${line}\n\nafter *y*`;
    const { state, names, nodes } = parsed(doc);
    expect(state.doc.toString()).toBe(doc);
    // the lines around it are parsed as ever
    expect(nodes.filter((n) => n.startsWith("Emphasis "))).toHaveLength(2);
    expect(names.filter((n) => n === "Blockquote" || n === "ListItem").length).toBeLessThanOrEqual(MAX_NESTING);
    expect(names).not.toContain("HeaderMark");
    expect(names).not.toContain("Link");
    const oversized = nodes.filter((n) => n.startsWith("OversizedText "));
    expect(oversized).toHaveLength(1);
    expect(Number(oversized[0].split(/[ -]/)[2])).toBe(doc.indexOf("\n\nafter"));
  });

  it("leaves a multi-line paragraph whose text is past the bound without inline markup", () => {
    const line = "a *b* [c](d) ";
    const doc = Array.from({ length: Math.ceil(LONG_TEXT / line.length) + 1 }, () => line).join("\n");
    const { names } = parsed(doc);
    expect(names).toEqual(["Document", "Paragraph"]);
  });
});

describe("block widgets and the bound", () => {
  const html = (size: number) => `<div>\n${"<b>x</b>\n".repeat(Math.ceil(size / 9))}</div>`;
  const fence = (size: number) => `\`\`\`html\n${"<b>x</b>\n".repeat(Math.ceil(size / 9))}\`\`\``;
  const table = (size: number) => `| A |\n| --- |\n${"| x |\n".repeat(Math.ceil(size / 6))}`;
  it.each([
    ["an HTML block", html],
    ["an html fence", fence],
    ["a table", table],
  ])("%s is drawn below the bound and left as source above it", (_, block) => {
    const widgets = (doc: string) => {
      const { state } = parsed(`caret\n\n${doc}\n\nend`);
      return blockDecorationsFromScratch(state, (t) => t).size;
    };
    expect(widgets(block(LONG_BLOCK - 200))).toBe(1);
    expect(widgets(block(LONG_BLOCK + 200))).toBe(0);
  });
});
