import { describe, expect, it } from "vitest";
import { pairMovedNotes, type AppearedNote, type MissingNote } from "./movedNotePairs";

const gone = (path: string, docId: string, text?: string): MissingNote => ({ path, docId, text });
const seen = (path: string, localId: string | null, text?: string): AppearedNote => ({ path, localId, text });

describe("notes moved with no report of the move", () => {
  it.each([
    ["the new note carries the missing one's identifier", [gone("a.md", "d1")], [seen("b/a.md", "d1")], [["a.md", "b/a.md"]]],
    ["the identifier wins over another note with the same text", [gone("a.md", "d1", "t")], [seen("x.md", "l9", "t"), seen("y.md", "d1", "other")], [["a.md", "y.md"]]],
    ["two copies carrying one identifier: neither", [gone("a.md", "d1")], [seen("b.md", "d1"), seen("c.md", "d1")], []],
    ["the stored text, beside an unrelated new note", [gone("a.md", "d1", "hello")], [seen("new.md", "l1", "fresh"), seen("moved.md", "l2", "hello")], [["a.md", "moved.md"]]],
    ["an empty note, the only empty one on each side", [gone("a.md", "d1", ""), gone("b.md", "d2", "text")], [seen("z.md", "l1", ""), seen("q.md", "l2", "other")], [["a.md", "z.md"]]],
    ["two empty notes gone and two appeared: not guessed", [gone("a.md", "d1", ""), gone("b.md", "d2", "")], [seen("y.md", "l1", ""), seen("z.md", "l2", "")], []],
    ["one empty note gone, two empty ones appeared: not guessed", [gone("a.md", "d1", "")], [seen("y.md", "l1", ""), seen("z.md", "l2", "")], []],
    ["two missing with one text, one appeared: not guessed", [gone("a.md", "d1", "t"), gone("b.md", "d2", "t")], [seen("y.md", "l1", "t")], []],
    ["several moves at once, each by its text", [gone("a.md", "d1", "A"), gone("b.md", "d2", "B")], [seen("n/b.md", "l1", "B"), seen("n/a.md", "l2", "A")], [["a.md", "n/a.md"], ["b.md", "n/b.md"]]],
    ["a text not read pairs with nothing", [gone("a.md", "d1")], [seen("y.md", "l1")], []],
    ["a different text is no move", [gone("a.md", "d1", "old")], [seen("y.md", "l1", "old but edited")], []],
  ])("%s", (_, missing, appeared, expected) => {
    const pairs = pairMovedNotes(missing, appeared);
    expect(pairs.map((p) => [p.from, p.to])).toEqual(expected);
    for (const p of pairs) expect(p.docId).toBe(missing.find((m) => m.path === p.from)!.docId);
  });
});
