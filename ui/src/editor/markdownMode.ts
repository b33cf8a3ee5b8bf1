// The markdown mode the editor runs with: GitHub-flavoured markdown with
// subscript, superscript and emoji, and no HTML-tag completion (the slash
// menu and wikilinks are the only completion sources).
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { Emoji, GFM, Subscript, Superscript } from "@lezer/markdown";

export function markdownMode() {
  return markdown({ base: markdownLanguage, extensions: [GFM, Subscript, Superscript, Emoji], completeHTMLTags: false });
}
