import { describe, expect, it } from "vitest";
import { pairMovedFolders } from "./movedFolderPairs";

const mapped = ["dir/a.md", "dir/sub/b.md", "other/c.md", "top.md"];

describe("folders moved with no report of the move", () => {
  it.each([
    ["renamed in place", { dir: "f1" }, ["dir2", "dir2/sub"], ["dir2/a.md", "dir2/sub/b.md"], [["dir", "dir2"]]],
    ["moved into a new folder, with a note added after", { dir: "f1" }, ["new", "new/dir", "new/dir/sub"], ["new/dir/a.md", "new/dir/sub/b.md", "new/dir/extra.md"], [["dir", "new/dir"]]],
    ["its subfolder goes with it, not on its own", { dir: "f1", "dir/sub": "f2" }, ["x", "x/sub"], ["x/a.md", "x/sub/b.md"], [["dir", "x"]]],
    ["a note of it missing in the new folder: not that folder", { dir: "f1" }, ["dir2"], ["dir2/a.md"], []],
    ["two copies: not guessed", { dir: "f1" }, ["p", "q", "p/sub", "q/sub"], ["p/a.md", "p/sub/b.md", "q/a.md", "q/sub/b.md"], []],
    ["a folder without notes: not guessed", { empty: "f3" }, ["empty2"], [], []],
    ["nothing new on disk", { dir: "f1" }, [], [], []],
  ])("%s", (_, missing, appeared, localNotes, expected) => {
    const pairs = pairMovedFolders({
      missing: new Map(Object.entries(missing)),
      appeared,
      mappedNotes: mapped,
      localNotes: new Set(["top.md", "other/c.md", ...localNotes]),
    });
    expect(pairs.map((p) => [p.from, p.to])).toEqual(expected);
    for (const p of pairs) expect(p.id).toBe((missing as Record<string, string>)[p.from]);
  });

  it("two folders that fit one new folder: neither is guessed", () => {
    const pairs = pairMovedFolders({
      missing: new Map([["a", "f1"], ["b", "f2"]]),
      appeared: ["c"],
      mappedNotes: ["a/n.md", "b/n.md"],
      localNotes: new Set(["c/n.md"]),
    });
    expect(pairs).toEqual([]);
  });
});
