import { describe, expect, it } from "vitest";
import { fileKind } from "./fileKind";

describe("fileKind", () => {
  it.each([
    ["a/b.PNG", "image"],
    ["photo.jfif", "image"],
    ["scan.TIF", "image"],
    ["x.heic", "image"],
    ["doc.Pdf", "pdf"],
    ["a.b.pdf", "pdf"],
    ["note.md", null],
    ["README", null],
    ["folder.png/file", null],
    ["trailing.", null],
  ])("%s → %s", (path, kind) => {
    expect(fileKind(path)).toBe(kind);
  });
});
