import { describe, expect, it } from "vitest";
import { ListingMemo, OverlaySet } from "./listingMemo";

// Fresh strings, as each listing's JSON gives them.
const fresh = (s: string) => s.split("").join("");
const listing = (entries: Array<[string, string | null]>) => entries.map(([docId, path]) => ({ docId: fresh(docId), path: path === null ? null : fresh(path) }));

describe("the listing memo", () => {
  const base: Array<[string, string | null]> = [
    ["d1", "a.md"],
    ["d2", "dir/b.md"],
    ["d3", null],
    ["d4", ".hidden/c.md"],
  ];

  it("builds the server's side once per listing: document paths, and only the paths fit for the disk", () => {
    const memo = new ListingMemo();
    const side = memo.serverSide(listing(base));
    expect([...side.paths]).toEqual([
      ["d1", "a.md"],
      ["d2", "dir/b.md"],
      ["d4", ".hidden/c.md"],
    ]);
    expect([...side.safePaths]).toEqual(["a.md", "dir/b.md"]);
    expect(memo.serverSide(listing(base))).toBe(side);
  });

  it.each<[string, Array<[string, string | null]>]>([
    ["a path changed", [["d1", "a.md"], ["d2", "dir/x.md"], ["d3", null], ["d4", ".hidden/c.md"]]],
    ["a document changed", [["d1", "a.md"], ["d9", "dir/b.md"], ["d3", null], ["d4", ".hidden/c.md"]]],
    ["a path given", [["d1", "a.md"], ["d2", "dir/b.md"], ["d3", "c.md"], ["d4", ".hidden/c.md"]]],
    ["one fewer", [["d1", "a.md"], ["d2", "dir/b.md"], ["d3", null]]],
    ["the order", [["d2", "dir/b.md"], ["d1", "a.md"], ["d3", null], ["d4", ".hidden/c.md"]]],
  ])("builds anew when %s", (_, next) => {
    const memo = new ListingMemo();
    const side = memo.serverSide(listing(base));
    const again = memo.serverSide(listing(next));
    expect(again).not.toBe(side);
    expect([...again.paths]).toEqual(next.filter(([, p]) => p !== null));
  });

  it("gives the same set for the same local notes, and a new one once they differ or it forgot", () => {
    const memo = new ListingMemo();
    const set = memo.noteSet(["a.md", "b.md"]);
    expect(memo.noteSet([fresh("a.md"), fresh("b.md")])).toBe(set);
    const other = memo.noteSet(["a.md", "c.md"]);
    expect([...other]).toEqual(["a.md", "c.md"]);
    memo.forget();
    expect(memo.noteSet(["a.md", "c.md"])).not.toBe(other);
  });
});

describe("a set over a shared one", () => {
  it("adds, removes and lists on top of it and leaves it as it was", () => {
    const shared = new Set(["a", "b", "c"]);
    const s = new OverlaySet(shared);
    s.delete("b");
    s.add("d");
    s.add("a");
    s.delete("d");
    s.add("e");
    expect([...s]).toEqual(["a", "c", "e"]);
    expect(["a", "b", "c", "d", "e"].map((p) => s.has(p))).toEqual([true, false, true, false, true]);
    s.add("b");
    expect(s.has("b")).toBe(true);
    expect([...shared]).toEqual(["a", "b", "c"]);
  });
});
