// The wikilink pattern, the same the note parser uses: two "[", a target
// without "]" or a line break, two "]".
import type { Text } from "@codemirror/state";
import { LONG_TEXT } from "../sizeBounds";

export const wikilinkPattern = /\[\[([^\]\n]+)\]\]/g;

export interface Span {
  from: number;
  to: number;
}

// Every wikilink in `text`, in document positions from `offset`: the matches
// of the pattern, found in one pass. (The regular expression rescans the rest
// of the line from every "[[" that does not close, which on a line of
// brackets grows with the square of its length.)
export function wikilinkSpans(text: string, offset = 0): Span[] {
  const spans: Span[] = [];
  let at = text.indexOf("[[");
  while (at >= 0) {
    // a target can hold no "]", so it ends where the first "]" or line break is
    let end = at + 2;
    while (end < text.length && text.charCodeAt(end) !== 93 && text.charCodeAt(end) !== 10) end++;
    if (end > at + 2 && text.startsWith("]]", end)) {
      spans.push({ from: offset + at, to: offset + end + 2 });
      at = text.indexOf("[[", end + 2);
    } else {
      // every start before `end` meets the same end, so none of them matches
      at = text.indexOf("[[", end);
    }
  }
  return spans;
}

// The wikilinks of the document's text in [from, to], leaving out lines past
// the size bound (shown as plain source).
export function wikilinkSpansIn(doc: Text, from: number, to: number): Span[] {
  const spans: Span[] = [];
  for (let pos = from; pos <= to; ) {
    const line = doc.lineAt(pos);
    const end = Math.min(to, line.to);
    if (line.length <= LONG_TEXT) spans.push(...wikilinkSpans(doc.sliceString(pos, end), pos));
    pos = line.to + 1;
  }
  return spans;
}
