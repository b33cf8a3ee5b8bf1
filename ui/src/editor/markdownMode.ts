// The markdown mode the editor runs with: GitHub-flavoured markdown with
// subscript, superscript and emoji as the base language, and the GitHub
// extensions added again, as the editor pane composes it. The parser is
// bounded so that it costs about linear time whatever the note's shape
// (see sizeBounds).
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { html } from "@codemirror/lang-html";
import { Language, LanguageSupport } from "@codemirror/language";
import { styleTags, Tag } from "@lezer/highlight";
import { type BlockContext, GFM, type MarkdownConfig } from "@lezer/markdown";
import { boundedParser } from "./boundedParser";
import { splicingParser } from "./splicingParser";
import { LONG_BLOCK, LONG_TEXT, MAX_NESTING } from "./sizeBounds";

// A list's markers get their own tag: the parser's own list tag covers the
// whole list, and its items' text is body text.
export const listMarkTag = Tag.define();

const listMarks: MarkdownConfig = { props: [styleTags({ ListMark: listMarkTag })] };

// The parser's stack holds the document itself below the containers.
const openContainers = (cx: BlockContext) => cx.depth - 1;

// A line past the size bound, or the rest of a line past the nesting bound,
// becomes one plain node: no container opens on it, nothing in it is parsed.
const plainOversized: MarkdownConfig = {
  defineNodes: [{ name: "OversizedText", block: true }],
  parseBlock: [
    {
      name: "OversizedText",
      before: "IndentedCode",
      parse(cx, line) {
        if (line.text.length - line.pos <= LONG_TEXT && openContainers(cx) < MAX_NESTING) return false;
        cx.addElement(cx.elt("OversizedText", cx.lineStart + line.pos, cx.lineStart + line.text.length));
        cx.nextLine();
        return true;
      },
      endLeaf: (cx, line) => line.text.length - line.pos > LONG_TEXT || openContainers(cx) >= MAX_NESTING,
    },
  ],
  parseInline: [
    {
      // A paragraph or heading whose text is past the bound keeps no inline markup.
      name: "OversizedInline",
      before: "Escape",
      parse: (cx, _next, pos) => (pos === cx.offset && cx.end - cx.offset > LONG_TEXT ? cx.end : -1),
    },
    {
      // A run of spaces is one step: the stock hard-break rule rescans the
      // run from each of its spaces. Same result, a hard break when two or
      // more spaces end a line.
      name: "SpaceRun",
      before: "HardBreak",
      parse(cx, next, start) {
        if (next !== 32) return -1;
        let pos = start + 1;
        while (cx.char(pos) === 32) pos++;
        if (cx.char(pos) === 10 && pos >= start + 2) return cx.addElement(cx.elt("HardBreak", start, pos + 1));
        return pos;
      },
    },
  ],
};

// HTML inside the note is highlighted by the HTML parser, except a block past
// the bound, which stays plain.
function boundedHtml(): LanguageSupport {
  const h = html({ matchClosingTags: false });
  return { support: h.support, language: { parser: boundedParser(h.language.parser, LONG_BLOCK) } } as unknown as LanguageSupport;
}

// An edit is parsed apart from the rest of the note where it can be (see splicingParser).
export function markdownMode(): LanguageSupport {
  const stock = markdown({ base: markdownLanguage, extensions: [GFM, listMarks, plainOversized], htmlTagLanguage: boundedHtml() });
  const language = new Language(stock.language.data, splicingParser(stock.language.parser), [], stock.language.name);
  return new LanguageSupport(language, stock.support);
}
