import { describe, expect, it } from "vitest";
import type { ItemOrder, TreeNode, TreeSort } from "../store/types";
import { withChildren } from "../store/treeShape";
import { treeDisplay } from "./displayMemo";
import { displayedTree, nameCollator } from "./treeOrder";

const en = nameCollator("en");
const file = (path: string, modified = 0): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir: false, children: null, childrenLoaded: true, modified,
});
const dir = (path: string, children: TreeNode[] | null = [], loaded = true): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir: true, children: children ?? [], childrenLoaded: loaded, modified: 0,
});
const root = (children: TreeNode[]): TreeNode => ({ ...dir("", children), id: "", name: "vault" });

// Every node a new object, as a fresh listing gives.
const relisted = (node: TreeNode): TreeNode => ({ ...node, children: node.children ? node.children.map(relisted) : null });

const base = root([
  dir("Zeta", [file("Zeta/b 10.md", 5), file("Zeta/b 2.md", 5), file("Zeta/A.md", 9)]),
  dir("alpha", [dir("alpha/inner", [file("alpha/inner/x.md", 1)]), file("alpha/n.md", 3)]),
  dir("later", [], false),
  file("note 10.md", 300),
  file("Note 2.md", 300),
  file("old.md", 1),
]);

type Step = { tree?: (t: TreeNode) => TreeNode; mode?: TreeSort; order?: ItemOrder };

const edit = (path: string, children: (old: TreeNode[]) => TreeNode[]) => (t: TreeNode) => {
  const find = (n: TreeNode): TreeNode | undefined =>
    n.path === path ? n : n.children?.map(find).find((x) => x !== undefined);
  return withChildren(relisted(t), path, children(find(t)!.children!.map(relisted)));
};

describe("treeDisplay gives what displayedTree gives after every change", () => {
  it.each<[string, Step[]]>([
    ["a refresh that lists the same again", [{}, { tree: relisted }]],
    ["a note added in a loaded sub-folder", [{}, { tree: edit("alpha/inner", (c) => [...c, file("alpha/inner/a.md", 2)]) }]],
    ["a newer time moves a note up in mode recent", [{}, { tree: edit("", (c) => c.map((n) => (n.path === "old.md" ? file("old.md", 999) : n))) }]],
    ["a newer time in mode name changes nothing but is still taken", [{ mode: "name" }, { tree: edit("Zeta", (c) => c.map((n) => file(n.path, 7))) }]],
    ["a rename keeps the count but not the order", [{}, { tree: edit("Zeta", (c) => c.map((n) => (n.path === "Zeta/A.md" ? file("Zeta/zz.md", 9) : n))) }]],
    ["a note that becomes a folder of the same name", [{}, { tree: edit("", (c) => c.map((n) => (n.path === "old.md" ? { ...dir("old.md"), modified: 1 } : n))) }]],
    ["a folder opened for the first time", [{}, { tree: (t) => withChildren(t, "later", [file("later/q.md"), dir("later/p")]) }]],
    ["a note removed", [{}, { tree: edit("alpha", (c) => c.filter((n) => n.path !== "alpha/n.md")) }]],
    ["switching the sort mode and back", [{}, { mode: "name" }, { mode: "recent", tree: relisted }]],
    [
      "a manual order, a new one, then a change under an ordered folder",
      [
        { order: { "": ["old.md", "alpha"], Zeta: ["Zeta/b 10.md"] } },
        { order: { "": ["Note 2.md"], alpha: ["alpha/n.md"] } },
        { tree: edit("alpha", (c) => [...c, file("alpha/m.md", 50)]) },
        { order: {} },
      ],
    ],
  ])("%s", (_, steps) => {
    const display = treeDisplay(en);
    let tree = base;
    let mode: TreeSort = "recent";
    let order: ItemOrder = {};
    for (const step of steps) {
      if (step.tree) tree = step.tree(tree);
      if (step.mode) mode = step.mode;
      if (step.order) order = step.order;
      expect(display(tree, mode, order)).toEqual(displayedTree(tree, mode, order, en));
    }
  });
});

it("compares no names again when a refresh lists the same, and keeps untouched folders the same objects", () => {
  let compared = 0;
  const counting = (a: string, b: string) => {
    compared++;
    return en(a, b);
  };
  const display = treeDisplay(counting);
  const first = display(base, "recent", {});
  compared = 0;
  const again = display(relisted(base), "recent", {});
  expect(compared).toBe(0);
  expect(again).toEqual(first);

  const added = withChildren(base, "Zeta", [...base.children![0]!.children!, file("Zeta/c.md", 1)]);
  const next = display(added, "recent", {});
  const alphaBefore = first.find((n) => n.path === "alpha");
  expect(next.find((n) => n.path === "alpha")).toBe(alphaBefore);
  expect(next.find((n) => n.path === "Zeta")!.children!.map((n) => n.name)).toEqual(["A.md", "b 2.md", "b 10.md", "c.md"]);
});

it("gives nothing for no tree", () => {
  expect(treeDisplay(en)(null, "name", {})).toEqual([]);
});
