import { describe, expect, it } from "vitest";
import type { TreeNode } from "../../commands/types";
import { agreedMoment, changedWhileClosed, editCandidates, EVENT_LAG_MS, fileTimes, findClosedEdits, MTIME_SLACK_MS } from "./closedEdits";

const file = (path: string, modified: number): TreeNode => ({ id: path, name: path, path, isDir: false, children: null, childrenLoaded: true, modified });
const dir = (path: string, children: TreeNode[]): TreeNode => ({ id: path, name: path, path, isDir: true, children, childrenLoaded: true, modified: 0 });

const AGREED = 1_000_000;

describe("edits made while the program was closed", () => {
  it.each([
    ["changed after the agreed moment", AGREED + 5_000, AGREED, true],
    ["changed within the slack before it", AGREED - MTIME_SLACK_MS + 1, AGREED, true],
    ["changed well before it", AGREED - MTIME_SLACK_MS - 1, AGREED, false],
    ["no agreed moment kept yet", AGREED + 5_000, null, false],
  ])("reads a note %s: %s", (_, modified, agreedAt, read) => {
    const times = fileTimes(dir("", [dir("dr", [file("dr/dr1.md", modified as number)])]));
    expect(editCandidates([{ docId: "d1", relPath: "dr/dr1.md" }], times, agreedAt as number | null).length > 0).toBe(read);
  });

  it("does not read a mapped note whose file is not in the listing", () => {
    expect(editCandidates([{ docId: "d1", relPath: "gone.md" }], fileTimes(dir("", [])), AGREED)).toEqual([]);
  });

  it.each([
    ["an appended line", "Base\nmore\n", "Base\n", true],
    ["the same text", "Base\n", "Base\n", false],
    ["a file another program emptied", "", "Base\n", true],
    ["a file now unreadable", null, "Base\n", false],
    ["text with nothing stored (the content run weighs it against the server's copy)", "New\n", "", false],
  ])("takes in %s: %s", (_, fileText, storedText, changed) => {
    expect(changedWhileClosed({ fileText: fileText as string | null, storedText: storedText as string })).toBe(changed);
  });

  it.each([
    ["nothing waits", { scanned: true, localWaiting: false, running: false, unpushed: false }, 50_000 - EVENT_LAG_MS],
    ["the start scan has not finished", { scanned: false, localWaiting: false, running: false, unpushed: false }, null],
    ["a local change is queued", { scanned: true, localWaiting: true, running: false, unpushed: false }, null],
    ["a push run is under way", { scanned: true, localWaiting: false, running: true, unpushed: false }, null],
    ["a note is not pushed", { scanned: true, localWaiting: false, running: false, unpushed: true }, null],
  ])("keeps a new agreed moment when %s", (_, facts, moment) => {
    expect(agreedMoment(facts, 50_000)).toBe(moment);
  });

  it("reads only the candidates, and returns those whose file differs from the stored document", async () => {
    const reads: string[] = [];
    const files: Record<string, string> = { "a.md": "A edited\n", "b.md": "B\n", "c.md": "C edited\n" };
    const stored: Record<string, string> = { a: "A\n", b: "B\n", c: "C\n" };
    const found = await findClosedEdits({
      listTree: async () => dir("", [file("a.md", AGREED + 10), file("b.md", AGREED + 10), file("c.md", AGREED - 60_000)]),
      readFile: async (path) => (reads.push(path), files[path]),
      storedText: async (docId) => stored[docId],
      notes: () => [
        { docId: "a", relPath: "a.md" },
        { docId: "b", relPath: "b.md" },
        { docId: "c", relPath: "c.md" },
      ],
      agreedAt: AGREED,
      shouldStop: () => false,
    });
    expect(found).toEqual([{ docId: "a", relPath: "a.md" }]);
    expect(reads.sort()).toEqual(["a.md", "b.md"]);
  });
});
