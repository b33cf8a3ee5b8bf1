// Texts that notes feed into lists and labels (titles, link texts, search
// snippets), bounded for display. A note from anyone can hold a heading of a
// megabyte of spaces or a line of a megabyte; shown whole, such a text makes
// every list or label that holds it lay out all of it. The note itself is
// never changed.
export const LABEL_MAX = 160;
export const SNIPPET_MAX = 400;

// Runs of white space as one space, trimmed, at most LABEL_MAX characters
// (the cut ends in "…").
export function shortLabel(text: string): string {
  const flat = text.replace(/\s+/g, " ").trim();
  return flat.length > LABEL_MAX ? `${flat.slice(0, LABEL_MAX - 1).trimEnd()}…` : flat;
}

// A search snippet is escaped text with "<mark>" and "</mark>" around the
// matched words (the native side adds nothing else). White-space runs become
// one space; a longer snippet keeps SNIPPET_MAX characters of text around
// its first mark, cut only between entities and tags, the marks balanced.
const PIECE = /<\/?mark>|&#?[a-z0-9]+;|[^<&]+|[<&]/gi;

export function boundedSnippet(html: string): string {
  const flat = html.replace(/\s+/g, " ");
  if (flat.length <= SNIPPET_MAX) return flat;
  const pieces: { text: string; tag: boolean; size: number }[] = [];
  let firstMark = -1;
  let visible = 0;
  for (const m of flat.matchAll(PIECE)) {
    const text = m[0];
    const tag = text === "<mark>" || text === "</mark>";
    if (text === "<mark>" && firstMark < 0) firstMark = visible;
    // an entity shows one character; plain text is cut per character below
    const size = tag ? 0 : text.startsWith("&") && text.length > 1 ? 1 : text.length;
    pieces.push({ text, tag, size });
    visible += size;
  }
  if (visible <= SNIPPET_MAX) return flat;
  const start = Math.max(0, Math.min(firstMark < 0 ? 0 : firstMark - SNIPPET_MAX / 4, visible - SNIPPET_MAX));
  const end = start + SNIPPET_MAX;
  let out = start > 0 ? "…" : "";
  let at = 0;
  let open = false;
  for (const p of pieces) {
    if (p.tag) {
      // a mark that opens past the cut, or closes one never opened, is left out
      if (p.text === "<mark>" && at >= start && at < end) {
        out += p.text;
        open = true;
      } else if (p.text === "</mark>" && open) {
        out += p.text;
        open = false;
      }
      continue;
    }
    const from = Math.max(start, at);
    const to = Math.min(end, at + p.size);
    if (from < to) out += p.size === p.text.length ? p.text.slice(from - at, to - at) : p.text;
    at += p.size;
  }
  if (open) out += "</mark>";
  return end < visible ? `${out}…` : out;
}
