import { describe, expect, it } from "vitest";
import { distinctPath } from "./renameConflict";

describe("a free name beside a taken one", () => {
  it.each([
    ["a note at the root", "y.md", [], false, "y (2).md"],
    ["a note in a folder", "a/b/y.md", [], false, "a/b/y (2).md"],
    ["the next number when (2) is taken too", "y.md", ["y (2).md", "y (3).md"], false, "y (4).md"],
    ["only the last dot starts the extension", "a.b/v1.2.md", [], false, "a.b/v1.2 (2).md"],
    ["a name that starts with its dot", ".md", [], false, ".md (2)"],
    ["a folder keeps its dots in its name", "x/Notes.old", [], true, "x/Notes.old (2)"],
  ])("%s", (_, path, taken, isFolder, expected) => {
    expect(distinctPath(path, (p) => taken.includes(p), isFolder)).toBe(expected);
  });
});
