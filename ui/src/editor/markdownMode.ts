// The markdown mode the editor runs with: GitHub-flavoured markdown with
// subscript, superscript and emoji as the base language, and the GitHub
// extensions added again, as the editor pane composes it.
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { styleTags, Tag } from "@lezer/highlight";
import { GFM, type MarkdownConfig } from "@lezer/markdown";

// A list's markers get their own tag: the parser's own list tag covers the
// whole list, and its items' text is body text.
export const listMarkTag = Tag.define();

const listMarks: MarkdownConfig = { props: [styleTags({ ListMark: listMarkTag })] };

export function markdownMode() {
  return markdown({ base: markdownLanguage, extensions: [GFM, listMarks] });
}
