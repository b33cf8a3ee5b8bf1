import { describe, expect, it } from "vitest";
import { candidateNames, IGNORED_REFUSED, renameDecision, SLASH_REFUSED } from "./names";

describe("renameDecision", () => {
  it.each([
    ["a bare name keeps the note's .md", "notes/x.md", false, "y", { kind: "rename", to: "notes/y.md" }],
    ["another extension gets .md after it", "x.md", false, "y.txt", { kind: "rename", to: "y.txt.md" }],
    ["the extension in any case is kept", "x.md", false, "Y.MD", { kind: "rename", to: "Y.MD" }],
    ["an html file keeps .html", "page.html", false, "other", { kind: "rename", to: "other.html" }],
    ["a folder uses the name as typed", "a/b", true, " new.v2 ", { kind: "rename", to: "a/new.v2" }],
    ["the displayed name unchanged does nothing", "x.md", false, "x", { kind: "none" }],
    ["blank does nothing", "x.md", false, "   ", { kind: "none" }],
    ["a slash is refused", "x.md", false, "sub/x", { kind: "refused", message: SLASH_REFUSED }],
    ["a backslash is refused", "f", true, "a\\b", { kind: "refused", message: SLASH_REFUSED }],
    ["a leading dot is refused", "f", true, ".hidden", { kind: "refused", message: IGNORED_REFUSED }],
    ["an ignored folder name is refused", "f", true, "node_modules", { kind: "refused", message: IGNORED_REFUSED }],
    ["an ignored word as a note name is fine, it ends in .md", "x.md", false, "build", { kind: "rename", to: "build.md" }],
  ] as const)("%s", (_, path, isDir, typed, expected) => {
    expect(renameDecision(path, isDir, typed)).toEqual(expected);
  });
});

it("offers Untitled, then Untitled 1 up to Untitled 49", () => {
  const names = candidateNames("Untitled");
  expect(names.length).toBe(50);
  expect([names[0], names[1], names[49]]).toEqual(["Untitled", "Untitled 1", "Untitled 49"]);
});
