// The markdown mode the editor runs with, for tests that need its parser.
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { Emoji, GFM, Subscript, Superscript } from "@lezer/markdown";

export function markdownMode() {
  return markdown({ base: markdownLanguage, extensions: [GFM, Subscript, Superscript, Emoji], completeHTMLTags: false });
}
