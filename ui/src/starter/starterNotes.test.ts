import { describe, expect, it } from "vitest";
import { STARTER_NOTES } from "./starterNotes";

// Path, title and link targets in order of first use, as the starter set is meant to be.
const EXPECTED: Array<[string, string, string[]]> = [
  ["Welcome.md", "Welcome to Corvelle 👋", ["Map of Content", "How it works", "The graph view"]],
  ["Map of Content.md", "Map of Content", ["Maps of Content", "How it works", "Keyboard shortcuts", "Working with your AI", "Collaborating with your team", "Local-first notes", "Wikilinks and backlinks", "Atomic notes", "Daily notes", "The graph view", "Reading list", "How to Take Smart Notes", "Website launch", "Meeting notes", "Ideas inbox", "Weekly review", "Welcome"]],
  ["Getting Started/How it works.md", "How it works", ["Wikilinks and backlinks", "Local-first notes", "Keyboard shortcuts", "Collaborating with your team", "Working with your AI", "Map of Content"]],
  ["Getting Started/Keyboard shortcuts.md", "Keyboard shortcuts", ["The graph view", "wikilink", "Wikilinks and backlinks", "How it works"]],
  ["Getting Started/Working with your AI.md", "Working with your AI", ["Collaborating with your team", "Ideas inbox", "Atomic notes", "Weekly review", "How it works"]],
  ["Getting Started/Collaborating with your team.md", "Collaborating with your team", ["Meeting notes", "Website launch", "Working with your AI", "How it works"]],
  ["Concepts/Local-first notes.md", "Local-first notes", ["Collaborating with your team", "How it works"]],
  ["Concepts/Wikilinks and backlinks.md", "Wikilinks and backlinks", ["Atomic notes", "The graph view", "Maps of Content", "Daily notes"]],
  ["Concepts/Maps of Content.md", "Maps of Content", ["Wikilinks and backlinks", "Map of Content", "Atomic notes"]],
  ["Concepts/Atomic notes.md", "Atomic notes", ["Wikilinks and backlinks", "How to Take Smart Notes", "Ideas inbox", "Maps of Content"]],
  ["Concepts/Daily notes.md", "Daily notes", ["Wikilinks and backlinks", "Ideas inbox", "Weekly review"]],
  ["Concepts/The graph view.md", "The graph view", ["Wikilinks and backlinks", "Keyboard shortcuts", "Maps of Content", "Map of Content"]],
  ["Examples/Reading list.md", "Reading list", ["Atomic notes", "How to Take Smart Notes", "Ideas inbox"]],
  ["Examples/How to Take Smart Notes.md", "How to Take Smart Notes", ["Atomic notes", "Wikilinks and backlinks", "Maps of Content", "Reading list"]],
  ["Examples/Website launch.md", "Website launch", ["Meeting notes", "Weekly review", "Collaborating with your team"]],
  ["Examples/Meeting notes.md", "Meeting notes — Design review", ["Website launch", "Ideas inbox", "Weekly review", "Collaborating with your team"]],
  ["Examples/Ideas inbox.md", "Ideas inbox", ["Atomic notes", "How to Take Smart Notes", "Local-first notes", "Website launch", "Weekly review", "Daily notes"]],
  ["Examples/Weekly review.md", "Weekly review", ["Ideas inbox", "Atomic notes", "Daily notes", "Website launch", "The graph view", "Map of Content"]],
];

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
