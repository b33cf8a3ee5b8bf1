import { describe, expect, it } from "vitest";
import { releaseNoteLines } from "./releaseNotes";

describe("releaseNoteLines", () => {
  it.each([
    ["## Changes\n- Faster search\n* **Bold** start\n• Bullet\n\n  plain  ", ["Faster search", "Bold start", "Bullet", "plain"]],
    ["See the assets below to download.\n-no space stays", ["-no space stays"]],
    ["a **b** c **d**\r\n# heading\r\nnext", ["a b c d", "next"]],
    ["", []],
    [null, []],
  ])("%j becomes %j", (notes, want) => {
    expect(releaseNoteLines(notes)).toEqual(want);
  });

  it("keeps the first 12 lines", () => {
    const notes = Array.from({ length: 20 }, (_, i) => `- line ${i + 1}`).join("\n");
    const lines = releaseNoteLines(notes);
    expect(lines).toHaveLength(12);
    expect(lines[11]).toBe("line 12");
  });
});
