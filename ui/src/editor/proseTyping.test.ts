import { Language, LanguageSupport, ensureSyntaxTree } from "@codemirror/language";
import { EditorState } from "@codemirror/state";
import { Parser, type Input, type PartialParse, type Tree, type TreeFragment } from "@lezer/common";
import { describe, expect, it } from "vitest";
import { seededRandom } from "../testkit/seededRandom";
import { markdownMode } from "./markdownMode";
import { splicingParser } from "./splicingParser";

function shape(tree: Tree): string[] {
  const out: string[] = [];
  tree.iterate({ enter: (n) => void out.push(`${n.name} ${n.from}-${n.to}`) });
  return out;
}

// The editor's markdown language over a parser that counts the parses it
// is asked for, and the stock parse to check its trees against.
function countingMode() {
  const mode = markdownMode();
  const stock = (mode.language.parser as unknown as { inner: Parser }).inner;
  const counter = { parses: 0 };
  class Counting extends Parser {
    createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
      counter.parses++;
      return stock.startParse(input, fragments, ranges);
    }
  }
  const language = new Language(mode.language.data, splicingParser(new Counting()), [], "markdown");
  return { extension: new LanguageSupport(language, mode.support), stock, counter };
}

function typeInto(doc: string, at: number, insert: string) {
  const mode = countingMode();
  let state = EditorState.create({ doc, extensions: [mode.extension] });
  ensureSyntaxTree(state, state.doc.length, 60_000);
  mode.counter.parses = 0;
  state = state.update({ changes: { from: at, insert } }).state;
  const tree = ensureSyntaxTree(state, state.doc.length, 60_000)!;
  return { tree, parsed: mode.counter.parses > 0, whole: mode.stock.parse(state.doc.toString()) };
}

describe("plain typing into a paragraph", () => {
  // [what, document, where ("|"), typed, whether it needs a parse]
  const cases: [string, string, string, boolean][] = [
    ["a letter ending a paragraph's last word", "Typed here:\nthe quick|", "x", false],
    ["a word inside a line", "Some |text with **bold** and `code`.", "plain", false],
    ["a space after a word at the note's end", "Typed here:\nthe quick|", " ", false],
    ["a space between two words", "one|two three", " ", false],
    ["letters after a space", "one two |", "w", false],
    ["digits and other scripts' letters", "Zahl |eins", "3é中", false],
    ["a letter in a paragraph among other blocks", "# Title\n\nFirst para|graph, it's \"quoted\"?\n\n- item\n\n| a | b |\n| - | - |\n| 1 | 2 |\n", "x", false],
    // markup around the insertion point: parsed
    ["a letter after emphasis", "an *emph*|", "x", true],
    ["a letter inside emphasis", "an *em|ph*", "x", true],
    ["a letter that completes an address", "see ww|.example.org", "w", true],
    ["a letter inside a link", "a [li|nk](https://x.org)", "x", true],
    ["a letter at a line's start", "first\n|second", "x", true],
    ["a letter in a heading", "# Hea|d", "x", true],
    ["a letter in a list item", "- ite|m", "x", true],
    ["a second space that makes a hard break", "one |\ntwo", " ", true],
    ["a space before a space", "one| two", " ", true],
    ["a star", "one two|", "*", true],
    ["a line break", "one two|", "\n", true],
    ["a letter beside an intraword underscore", "snake_cas|e_word", "x", true],
    ["a letter before a full stop", "the en|d.", "x", true],
  ];
  it.each(cases)("%s", (_what, marked, typed, parses) => {
    const at = marked.indexOf("|");
    const { tree, parsed, whole } = typeInto(marked.replace("|", ""), at, typed);
    expect(shape(tree)).toEqual(shape(whole));
    expect(parsed).toBe(parses);
  });

  it.each([
    ["at the end of a short note", "Typed here:\nso", (doc: string) => doc.length],
    ["inside a paragraph of a long note", `# Notes\n\n${"Some prose with *markup*, [links](x) and `code`.\n\n".repeat(40)}Typed here: and on.\n\n- a list\n`, (doc: string) => doc.indexOf("and on.")],
  ])("typing a sentence %s parses nothing", (_where, doc, where) => {
    const mode = countingMode();
    let state = EditorState.create({ doc, extensions: [mode.extension] });
    ensureSyntaxTree(state, state.doc.length, 60_000);
    mode.counter.parses = 0;
    let at = where(doc);
    for (const key of "the quick brown fox jumps over the lazy dog") {
      state = state.update({ changes: { from: at, insert: key } }).state;
      at++;
      ensureSyntaxTree(state, state.doc.length, 60_000);
    }
    expect(mode.counter.parses).toBe(0);
    expect(shape(ensureSyntaxTree(state, state.doc.length, 60_000)!)).toEqual(shape(mode.stock.parse(state.doc.toString())));
  });

  // Random typing, backspaces, markup and line breaks all over a note with
  // every kind of block: after each key the tree is the whole parse's.
  const NOTE = [
    "# Title",
    "",
    "Prose with **bold**, *emphasis*, `code`, a [link](https://example.org), <b>html</b>, ~~gone~~ and www.example.org.",
    "A second line with snake_case_word and a@b.co",
    "",
    "- item",
    "- [ ] task",
    "",
    "> quote",
    "",
    "| a | b |",
    "| - | - |",
    "| 1 | 2 |",
    "",
    "```js",
    "code",
    "```",
    "",
    "Last paragraph",
  ].join("\n");
  // letters and spaces most of the time, as prose is typed
  const KEYS = "etaoinshrdlucmfwypvbgkqjxz".repeat(3) + "0123456789é中" + " ".repeat(16) + ",;?'\"" + "*_`[]()<>#-|:.@~\\\n";
  it.each([1, 2, 3, 4, 5, 6])("a whole parse's tree after random keys (seed %i)", (seed) => {
    const random = seededRandom(seed);
    const mode = countingMode();
    let state = EditorState.create({ doc: NOTE, extensions: [mode.extension] });
    ensureSyntaxTree(state, state.doc.length, 60_000);
    let unparsed = 0;
    for (let step = 0; step < 400; step++) {
      // mostly where the last key went, as typing does
      const len = state.doc.length;
      const at = random() < 0.7 ? state.selection.main.head : Math.floor(random() * (len + 1));
      const before = mode.counter.parses;
      if (random() < 0.12 && at > 0) {
        state = state.update({ changes: { from: at - 1, to: at }, selection: { anchor: at - 1 } }).state;
      } else {
        const key = KEYS[Math.floor(random() * KEYS.length)];
        state = state.update({ changes: { from: at, insert: key }, selection: { anchor: at + key.length } }).state;
      }
      const tree = ensureSyntaxTree(state, state.doc.length, 60_000)!;
      if (mode.counter.parses === before) unparsed++;
      expect(shape(tree), `seed ${seed} step ${step}: ${JSON.stringify(state.doc.toString())}`).toEqual(shape(mode.stock.parse(state.doc.toString())));
    }
    // the run did type plain words without a parse
    expect(unparsed).toBeGreaterThan(20);
  });
});
