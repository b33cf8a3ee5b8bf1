// The wikilink pattern, the same the note parser uses: two "[", a target
// without "]" or a line break, two "]".
export const wikilinkPattern = /\[\[([^\]\n]+)\]\]/g;

export interface Span {
  from: number;
  to: number;
}

// Every wikilink in `text`, in document positions from `offset`.
export function wikilinkSpans(text: string, offset = 0): Span[] {
  const spans: Span[] = [];
  for (const m of text.matchAll(wikilinkPattern)) {
    spans.push({ from: offset + m.index, to: offset + m.index + m[0].length });
  }
  return spans;
}
