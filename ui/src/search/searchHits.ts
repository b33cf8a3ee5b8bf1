// Pure pieces of the search dialog: the key table and the ordering of answers.
import { shortLabel } from "./displayText";

export interface SearchHit {
  id: string;
  path: string;
  title: string;
  snippet: string;
}

export type SearchKeyEffect = { kind: "close" } | { kind: "move"; active: number } | { kind: "open"; index: number } | null;

// What a key in the input does; null leaves the key to the input.
export function searchKeyEffect(key: string, active: number, count: number): SearchKeyEffect {
  if (key === "Escape") return { kind: "close" };
  if (count === 0) return null;
  if (key === "ArrowDown") return { kind: "move", active: (active + 1) % count };
  if (key === "ArrowUp") return { kind: "move", active: (active - 1 + count) % count };
  if (key === "Enter" && active >= 0 && active < count) return { kind: "open", index: active };
  return null;
}

// Answers may come back out of order; only an answer newer than the last one
// applied may replace the hits, so a slow answer to an older query never
// overwrites the answer to what the user typed since.
export function createAnswerOrder() {
  let sent = 0;
  let applied = 0;
  return {
    send(): number {
      sent += 1;
      return sent;
    },
    accept(seq: number): boolean {
      if (seq <= applied) return false;
      applied = seq;
      return true;
    },
  };
}

// The list shows at most 420 px and a hit is at least 34 px tall (its title
// line and padding, with an empty snippet), so the first 13 hits fill what
// can be seen. A new answer paints those first and the rest a frame later:
// the first frame with the hits does not wait for the style and layout of a
// hundred clamped snippets below the fold.
export const FIRST_PAINTED_HITS = 13;

// How many of `total` hits are in the list: all once `settled`, and always
// enough to hold the highlighted one, so a key that moves past the first
// ones finds its hit at once.
export function hitsToRender(total: number, active: number, settled: boolean): number {
  if (settled) return total;
  return Math.min(total, Math.max(FIRST_PAINTED_HITS, active + 1));
}

export const hitLabel = (hit: { title: string; path: string }): string => shortLabel(hit.title || hit.path);
