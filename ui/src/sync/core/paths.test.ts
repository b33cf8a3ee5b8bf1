// @vitest-environment node
import { describe, expect, it } from "vitest";
import { isSafeNotePath, isSafeServerPath } from "./paths";

// 1024 characters in five segments of at most 255: 255 * 3 + 254 + 1 + 4 slashes.
const LONGEST = ["a".repeat(255), "b".repeat(255), "c".repeat(255), "d".repeat(254), "e"].join("/");

describe("the server path rule", () => {
  it.each([
    ["notes/plan.md", true],
    ["a", true],
    ["Ideas/Ünïcode/ß.md", true],
    ["", false],
    ["/abs/x.md", false],
    ["notes\\x.md", false],
    ["notes/../x.md", false],
    ["../x.md", false],
    ["notes/./x.md", false],
    ["notes//x.md", false],
    ["notes/", false],
    ["notes/.hidden.md", false],
    [".git/hooks", false],
    [".context/trash/x.md", false],
    ["node_modules/x.md", false],
    ["src/dist/x.md", false],
    ["venv", false],
    ["__pycache__/x", false],
    ["notes/x\u0000.md", false],
    ["notes/x\u001f.md", false],
    ["notes/x\u007f.md", false],
    ["notes/x\n.md", false],
    // names merely containing a reserved word pass
    ["builds/distant.md", true],
  ])("%j -> %s", (path, safe) => {
    expect(isSafeServerPath(path)).toBe(safe);
  });

  it("allows exactly 1024 characters with segments of 255, no more", () => {
    expect(LONGEST.length).toBe(1024);
    expect(isSafeServerPath(LONGEST)).toBe(true);
    expect(isSafeServerPath(LONGEST + "e")).toBe(false);
    expect(isSafeServerPath("a".repeat(255))).toBe(true);
    expect(isSafeServerPath("notes/" + "a".repeat(256))).toBe(false);
  });

  it("counts UTF-16 code units: 512 emoji are 1024 units", () => {
    const twoUnits = "😀";
    const segs = Array.from({ length: 8 }, () => twoUnits.repeat(63)); // 126 units each
    const path = segs.join("/"); // 8 * 126 + 7 = 1015
    expect(isSafeServerPath(path)).toBe(true);
    expect(isSafeServerPath(path + twoUnits.repeat(5))).toBe(false); // 1025
  });
});

describe("the note path rule", () => {
  it.each([
    ["notes/plan.md", true],
    ["Plan.MD", true],
    ["a.markdown", true],
    ["a.mdx", true],
    ["a.txt", true],
    ["a.html", true],
    ["a.HTM", true],
    ["board.canvas", true],
    ["notes/a.pdf", false],
    ["notes/readme", false],
    ["notes/a.md.bak", false],
    // the dot must stand after the first character of the path
    [".md", false],
    ["notes/.hidden.md", false],
    ["node_modules/x.md", false],
    ["notes/" + "a".repeat(1020) + ".md", false],
  ])("%j -> %s", (path, safe) => {
    expect(isSafeNotePath(path)).toBe(safe);
  });
});
