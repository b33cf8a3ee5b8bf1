// The markdown mode the editor runs with: GitHub-flavoured markdown with
// subscript, superscript and emoji as the base language, and the GitHub
// extensions added again, as the editor pane composes it.
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { GFM } from "@lezer/markdown";

export function markdownMode() {
  return markdown({ base: markdownLanguage, extensions: GFM });
}
