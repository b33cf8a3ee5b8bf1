// How markdown syntax is coloured and sized.
import { HighlightStyle } from "@codemirror/language";
import type { Extension } from "@codemirror/state";
import { tags as t } from "@lezer/highlight";
import { blockHighlighter } from "./blockHighlighter";
import { listMarkTag } from "./markdownMode";

const display = "var(--font-display)";

export const markdownHighlight = HighlightStyle.define([
  { tag: t.heading1, fontFamily: display, fontSize: "1.75em", fontWeight: "700", lineHeight: "var(--lh-tight)", color: "var(--text-primary)" },
  { tag: t.heading2, fontFamily: display, fontSize: "1.35em", fontWeight: "700", lineHeight: "var(--lh-tight)", color: "var(--text-primary)" },
  { tag: t.heading3, fontFamily: display, fontSize: "1.12em", fontWeight: "650", lineHeight: "var(--lh-tight)", color: "var(--text-primary)" },
  { tag: [t.heading4, t.heading5, t.heading6], fontFamily: display, fontWeight: "650", color: "var(--text-primary)" },
  { tag: t.strong, fontWeight: "700" },
  { tag: t.emphasis, fontStyle: "italic" },
  { tag: t.strikethrough, textDecoration: "line-through", color: "var(--text-tertiary)" },
  { tag: [t.link, t.url], color: "var(--link)", textDecoration: "underline", textUnderlineOffset: "2px" },
  {
    tag: t.monospace,
    fontFamily: "var(--font-mono)",
    fontSize: "0.9em",
    backgroundColor: "var(--bg-subtle)",
    padding: "0.1em 0.35em",
    borderRadius: "var(--radius-sm)",
  },
  { tag: t.quote, color: "var(--text-secondary)", fontStyle: "italic" },
  { tag: [t.meta, t.processingInstruction, t.contentSeparator], color: "var(--text-tertiary)" },
  { tag: listMarkTag, color: "var(--accent)" },
]);

export function markdownHighlightStyle(): Extension {
  return blockHighlighter(markdownHighlight);
}
