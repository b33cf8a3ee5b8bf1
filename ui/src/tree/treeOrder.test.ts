import { describe, expect, it } from "vitest";
import type { ItemOrder, TreeNode } from "../store/types";
import {
  applyManualOrder,
  displayedTree,
  moveInOrder,
  nameCollator,
  narrowOrderToFolders,
  orderAfterDrop,
  removeFromOrder,
  renameInOrder,
  resetFolderOrder,
  sortTree,
} from "./treeOrder";

const en = nameCollator("en");
const file = (path: string, modified = 0): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir: false, children: null, childrenLoaded: true, modified,
});
const dir = (path: string, children: TreeNode[] = [], modified = 0): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir: true, children, childrenLoaded: true, modified,
});
const names = (nodes: TreeNode[]) => nodes.map((n) => n.name);

describe("sortTree", () => {
  const nodes = [file("b.md", 100), dir("Zeta", [], 9_999), file("a10.md", 300), dir("alpha"), file("A2.md", 300), file("c.md")];
  it.each([
    ["recent", ["alpha", "Zeta", "A2.md", "a10.md", "b.md", "c.md"]],
    ["name", ["alpha", "Zeta", "A2.md", "a10.md", "b.md", "c.md"]],
  ] as const)("mode %s: folders by name first, whatever their time", (mode, expected) => {
    expect(names(sortTree(nodes, mode, en))).toEqual(expected);
  });
  it("recent puts the newest file first and sorts inside folders too", () => {
    const tree = [dir("f", [file("f/old.md", 1), file("f/new.md", 5)]), file("x.md", 1), file("y.md", 7)];
    const sorted = sortTree(tree, "recent", en);
    expect(names(sorted)).toEqual(["f", "y.md", "x.md"]);
    expect(names(sorted[0]!.children!)).toEqual(["new.md", "old.md"]);
  });
});

it("a POSIX default locale still ignores case", () => {
  const posix = nameCollator("en-US-u-va-posix");
  expect(names(sortTree([dir("Zed"), dir("alpha")], "name", posix))).toEqual(["alpha", "Zed"]);
});

describe("applyManualOrder", () => {
  const tree = sortTree([dir("A"), dir("B"), file("n1.md", 3), file("n2.md", 2), file("n3.md", 1)], "recent", en);
  it.each<[string, ItemOrder, string[]]>([
    ["a file dragged above the first folder", { "": ["n3.md", "A", "B"] }, ["n3.md", "A", "B", "n1.md", "n2.md"]],
    ["untouched items follow the sort below the named ones", { "": ["B"] }, ["B", "A", "n1.md", "n2.md", "n3.md"]],
    ["an empty list changes nothing", { "": [] }, ["A", "B", "n1.md", "n2.md", "n3.md"]],
    ["paths that no longer exist are ignored", { "": ["gone.md", "n2.md"] }, ["n2.md", "A", "B", "n1.md", "n3.md"]],
  ])("%s", (_, order, expected) => {
    expect(names(applyManualOrder(tree, "", order))).toEqual(expected);
  });
  it("each folder uses its own list", () => {
    const t = [dir("A", [file("A/x.md"), file("A/y.md")])];
    expect(names(applyManualOrder(t, "", { A: ["A/y.md"] })[0]!.children!)).toEqual(["y.md", "x.md"]);
  });
  it("a folder-only order still lets the sort mode reorder its files", () => {
    const root = dir("", [dir("A"), dir("B"), file("old.md", 1), file("new.md", 9), file("mid.md", 5)]);
    const order = { "": ["B", "A"] };
    expect(names(displayedTree(root, "recent", order, en))).toEqual(["B", "A", "new.md", "mid.md", "old.md"]);
    expect(names(displayedTree(root, "name", order, en))).toEqual(["B", "A", "mid.md", "new.md", "old.md"]);
  });
});

describe("orderAfterDrop and narrowOrderToFolders", () => {
  it.each<[string, string[], string[], string[], number, string[]]>([
    ["file above the first folder", ["A", "B", "x.md", "y.md"], ["y.md"], ["y.md"], 0, ["y.md", "A", "B", "x.md"]],
    ["moving down counts only unmoved entries before the index", ["a", "b", "c", "d"], ["a"], ["a"], 3, ["b", "c", "a", "d"]],
    ["item from elsewhere gets its new path", ["A", "x.md"], ["other/z.md"], ["z.md"], 1, ["A", "z.md", "x.md"]],
    ["index past the end appends", ["a", "b"], ["a"], ["a"], 9, ["b", "a"]],
  ])("%s", (_, current, moved, added, index, expected) => {
    expect(orderAfterDrop(current, moved, added, index)).toEqual(expected);
  });

  const folders = new Set(["A", "B", "C"]);
  const isFolder = (p: string) => folders.has(p);
  it.each<[string, string[], string[], string[] | undefined, string[]]>([
    ["a folder-only drag with no saved order keeps folders only", ["B", "A", "C", "x.md"], ["B"], undefined, ["B", "A", "C"]],
    ["a folder-only drag over a folders-only list keeps folders only", ["B", "A", "x.md"], ["B"], ["A", "B"], ["B", "A"]],
    ["a saved list that pins a file keeps everything", ["B", "x.md", "A"], ["B"], ["x.md", "A"], ["B", "x.md", "A"]],
    ["a file drag keeps everything", ["x.md", "A"], ["x.md"], undefined, ["x.md", "A"]],
  ])("%s", (_, list, added, previous, expected) => {
    expect(narrowOrderToFolders(list, isFolder, added, previous)).toEqual(expected);
  });
});

describe("order maintenance", () => {
  const order: ItemOrder = {
    "": ["notes", "notes-old", "x.md"],
    notes: ["notes/a.md", "notes/sub"],
    "notes/sub": ["notes/sub/b.md"],
    "notes-old": ["notes-old/c.md", "notes"],
  };
  it("moveInOrder re-keys by prefix but drops other entries only on an exact match", () => {
    expect(moveInOrder(order, "notes", "archive/notes")).toEqual({
      "": ["notes-old", "x.md"],
      "archive/notes": ["archive/notes/a.md", "archive/notes/sub"],
      "archive/notes/sub": ["archive/notes/sub/b.md"],
      "notes-old": ["notes-old/c.md"],
    });
  });
  it("renameInOrder rewrites keys and entries at or under the path, never a sibling with the same prefix", () => {
    expect(renameInOrder(order, "notes", "papers")).toEqual({
      "": ["papers", "notes-old", "x.md"],
      papers: ["papers/a.md", "papers/sub"],
      "papers/sub": ["papers/sub/b.md"],
      "notes-old": ["notes-old/c.md", "papers"],
    });
  });
  it("removeFromOrder drops keys and entries at or under the path", () => {
    expect(removeFromOrder(order, "notes")).toEqual({ "": ["notes-old", "x.md"], "notes-old": ["notes-old/c.md"] });
  });
  it("resetFolderOrder forgets one folder only", () => {
    expect(Object.keys(resetFolderOrder(order, "notes"))).toEqual(["", "notes/sub", "notes-old"]);
  });
});
