import { describe, expect, it } from "vitest";
import { STARTER_NOTES } from "./starterNotes";
import STARTER_TABLE from "./starterTable.json";

// What the starter set is meant to be: each note's path, title and link
// targets in order of first use. The end-to-end tests check the real index
// against the same table.
const EXPECTED = STARTER_TABLE.map((n) => [n.path, n.title, n.links]);

// The note parser's expressions: the first first-level heading is the title,
// every [[…]] is a link (code spans included), "#word" after a blank is a tag.
const title = (body: string) => /^#\s+(.+?)\s*$/m.exec(body)?.[1];
const links = (body: string) => [...body.matchAll(/\[\[([^\]\n]+)\]\]/g)].map((m) => m[1]);
const firstUse = (xs: string[]) => [...new Set(xs)];
const tags = (body: string) => [...body.matchAll(/(?:^|\s)#(\p{L}[\p{L}\p{N}_/-]*)/gu)].map((m) => m[1]);
const fileName = (path: string) => path.split("/").pop()!.replace(/\.md$/, "");

describe("starter notes", () => {
  it("are the 18 notes with their paths, titles and links in order of first use", () => {
    expect(STARTER_NOTES.map((n) => [n.path, title(n.body), firstUse(links(n.body))])).toEqual(EXPECTED);
  });

  it("each begins with its heading, has no front matter or tags and at least two links", () => {
    for (const n of STARTER_NOTES) {
      expect(n.body.startsWith("# "), n.path).toBe(true);
      expect(tags(n.body), n.path).toEqual([]);
      expect(firstUse(links(n.body)).length, n.path).toBeGreaterThanOrEqual(2);
    }
  });

  it("link by file name only, and only the code-span example names no note", () => {
    const names = new Set(STARTER_NOTES.map((n) => fileName(n.path)));
    const dangling = STARTER_NOTES.flatMap((n) => links(n.body)).filter((l) => !names.has(l));
    expect(new Set(dangling)).toEqual(new Set(["wikilink"]));
    expect(STARTER_NOTES.some((n) => n.body.includes("`[[wikilink]]`"))).toBe(true);
  });

  it("link Maps of Content twice from the map and Atomic notes twice, first in a code span", () => {
    const body = (path: string) => STARTER_NOTES.find((n) => n.path === path)!.body;
    expect(links(body("Map of Content.md")).filter((l) => l === "Maps of Content")).toHaveLength(2);
    const wl = body("Concepts/Wikilinks and backlinks.md");
    expect(links(wl).filter((l) => l === "Atomic notes")).toHaveLength(2);
    expect(wl.indexOf("`[[Atomic notes]]`")).toBe(wl.indexOf("[[Atomic notes]]") - 1);
  });

  it("name the product in three bodies", () => {
    expect(STARTER_NOTES.filter((n) => n.body.includes("Corvelle")).map((n) => n.path)).toEqual([
      "Welcome.md",
      "Getting Started/How it works.md",
      "Getting Started/Working with your AI.md",
    ]);
  });

  it("list in the shortcut table the search key the app binds (Mod+F), never ⌘P", () => {
    const table = STARTER_NOTES.find((n) => n.path === "Getting Started/Keyboard shortcuts.md")!.body;
    const rows = table
      .split("\n")
      .filter((l) => l.startsWith("| ") && !l.startsWith("| ---"))
      .map((l) => l.split(" | ").map((c) => c.replace(/^\| | \|$/g, "").trim()));
    expect(rows).toEqual([
      ["Action", "Shortcut"],
      ["New note", "⌘N"],
      ["Quick open / search", "⌘F"],
      ["Toggle the [[The graph view]]", "⌘G"],
      ["Bold / italic", "⌘B / ⌘I"],
      ["Insert a `[[wikilink]]`", "type `[[`"],
    ]);
    expect(STARTER_NOTES.filter((n) => n.body.includes("⌘P")).map((n) => n.path)).toEqual([]);
  });
});
