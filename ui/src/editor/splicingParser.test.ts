import { ChangeSet, EditorState, Text } from "@codemirror/state";
import { ensureSyntaxTree, syntaxTree } from "@codemirror/language";
import { Parser, TreeFragment, type Input, type PartialParse, type Tree } from "@lezer/common";
import { describe, expect, it } from "vitest";
import { markdownMode } from "./markdownMode";
import { splicingParser } from "./splicingParser";
import { seededRandom } from "../testkit/seededRandom";

// Every node of the tree, the embedded HTML's included.
function shape(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name} ${n.from}-${n.to}`) });
  return out;
}

const seeded = seededRandom;

const SECTION = [
  "# Heading",
  "",
  "Prose with **bold**, *emphasis*, `code`, a [link](https://example.org) and <b>inline html</b>.",
  "Its second line.",
  "",
  "- item one",
  "- item two",
  "",
  "  continued item",
  "",
  "1. first",
  "2. second",
  "",
  "> quoted",
  "lazy line",
  "",
  "| A | B |",
  "| --- | --- |",
  "| 1 | 2 |",
  "",
  "<div class=\"x\"><i>block</i></div>",
  "",
  "```js",
  "let x = 1;",
  "```",
  "",
  "    indented code",
  "",
  "Setext",
  "---",
  "",
  "<!-- a comment",
  "-->",
  "",
];
const DOC = Array.from({ length: 6 }, () => SECTION.join("\n")).join("\n");

// What edits insert: plain text and every kind of markup that can change
// how the lines around it parse.
const SNIPPETS = ["x", "word ", "\n", "\n\n", "```", "```\n", "- ", "> ", "---", "===", "|", "| --- |\n", "<div>", "</div>", "    ", "# ", "*", "1. ", "<!--", "-->", "[[note]]", "<script>", "\t", "~~~"];

function randomChange(doc: Text, random: () => number): ChangeSet {
  const at = Math.floor(random() * (doc.length + 1));
  if (random() < 0.3 && doc.length > 0) {
    const to = Math.min(doc.length, at + 1 + Math.floor(random() * 12));
    return ChangeSet.of({ from: at, to }, doc.length);
  }
  return ChangeSet.of({ from: at, insert: SNIPPETS[Math.floor(random() * SNIPPETS.length)] }, doc.length);
}

const stock = () => markdownMode().language.parser;

describe("the splicing markdown parse", () => {
  it.each([1, 2, 3, 4])("gives the tree a whole parse gives after random edits (seed %i)", (seed) => {
    const random = seeded(seed);
    let state = EditorState.create({ doc: DOC, extensions: [markdownMode()] });
    ensureSyntaxTree(state, state.doc.length, 60_000);
    const whole = stock();
    for (let step = 0; step < 120; step++) {
      const changes = randomChange(state.doc, random);
      state = state.update({ changes }).state;
      const tree = ensureSyntaxTree(state, state.doc.length, 60_000);
      expect(tree, `step ${step}`).not.toBeNull();
      expect(shape(tree!), `step ${step}`).toEqual(shape(whole.parse(state.doc.toString())));
    }
  });

  // The inner parser sees only a window around a prose edit, not the note.
  it("parses a window around an edit in prose, and the whole note when a fence opens", () => {
    const seen: number[] = [];
    const inner = stock();
    class Counting extends Parser {
      createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
        seen.push(input.length);
        return inner.startParse(input, fragments, ranges);
      }
    }
    const parser = splicingParser(new Counting());
    const reparse = (oldDoc: string, old: Tree, from: number, to: number, insert: string) => {
      const changes = ChangeSet.of({ from, to, insert }, oldDoc.length);
      const doc = changes.apply(Text.of(oldDoc.split("\n"))).toString();
      const fragments = TreeFragment.applyChanges(TreeFragment.addTree(old), [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
      return { doc, tree: parser.parse(doc, fragments) };
    };
    const long = Array.from({ length: 30 }, () => SECTION.join("\n")).join("\n");
    const old = inner.parse(long);
    const middle = long.indexOf("Its second line.", long.length / 2);
    seen.length = 0;
    const prose = reparse(long, old, middle, middle, "typed ");
    expect(seen.length).toBe(1);
    expect(seen[0]).toBeLessThan(long.length / 10);
    expect(shape(prose.tree)).toEqual(shape(inner.parse(prose.doc)));

    seen.length = 0;
    const atEnd = reparse(long, old, long.length, long.length, " more");
    expect(seen[0]).toBeLessThan(long.length / 10);
    expect(shape(atEnd.tree)).toEqual(shape(inner.parse(atEnd.doc)));

    // only the fragment after the edit is left this close to the start
    seen.length = 0;
    const atStart = reparse(long, old, 3, 3, "x");
    expect(seen[0]).toBeLessThan(long.length / 10);
    expect(shape(atStart.tree)).toEqual(shape(inner.parse(atStart.doc)));

    seen.length = 0;
    const fence = reparse(long, old, middle, middle, "```\n");
    expect(seen[seen.length - 1]).toBe(fence.doc.length);
    expect(shape(fence.tree)).toEqual(shape(inner.parse(fence.doc)));
  });

  it("keeps the tree whole while a long note is typed into", () => {
    let state = EditorState.create({ doc: DOC, extensions: [markdownMode()] });
    ensureSyntaxTree(state, state.doc.length, 60_000);
    for (let i = 0; i < 300; i++) {
      const at = state.doc.line(3 + (i % 5) * SECTION.length).to;
      state = state.update({ changes: { from: at, insert: "y" } }).state;
    }
    expect(syntaxTree(state).length).toBe(state.doc.length);
    expect(shape(syntaxTree(state))).toEqual(shape(stock().parse(state.doc.toString())));
  });
});
