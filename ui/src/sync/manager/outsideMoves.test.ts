import { describe, expect, it } from "vitest";
import type { FileChange } from "../../commands/types";
import { moveCandidates } from "./outsideMoves";

const mapped = new Set(["a.md", "b.md", "dir/c.md", "x/same.md", "y/same.md"]);
const removed = (path: string): FileChange => ({ path, kind: "removed" });
const written = (path: string): FileChange => ({ path, kind: "modified" });

describe("moves by another program", () => {
  it.each([
    ["a note moved into a folder", [removed("a.md"), { path: "moved", kind: "tree" } as FileChange, written("moved/a.md")], [{ from: "a.md", to: "moved/a.md", sameName: true }]],
    ["a note renamed in place, weighed by its text", [removed("a.md"), written("renamed.md")], [{ from: "a.md", to: "renamed.md", sameName: false }]],
    ["two moves at once, paired by name", [removed("a.md"), removed("b.md"), written("n/b.md"), written("n/a.md")], [
      { from: "a.md", to: "n/a.md", sameName: true },
      { from: "b.md", to: "n/b.md", sameName: true },
    ]],
    ["two renames at once: nothing to pair", [removed("a.md"), removed("b.md"), written("p.md"), written("q.md")], []],
    ["two removals of one name: not guessed", [removed("x/same.md"), removed("y/same.md"), written("z/same.md")], []],
    ["a removal alone", [removed("a.md")], []],
    ["a new note beside an unmapped removal", [removed("loose.md"), written("new.md")], []],
    ["an attachment is no note", [removed("a.md"), written("attachments/a.png")], []],
    ["an edit of a mapped note is no move", [removed("a.md"), written("b.md")], []],
  ])("%s", (_, changes, expected) => {
    expect(moveCandidates(changes, (p) => mapped.has(p))).toEqual(expected);
  });
});
