import { describe, expect, it } from "vitest";
import { assembleTree, loadedFolderPaths, withChildren } from "./treeShape";
import type { TreeNode } from "./types";

const name = (path: string) => path.split("/").pop()!;
const note = (path: string): TreeNode => ({ id: path, name: name(path), path, isDir: false, children: null, childrenLoaded: true, modified: 1 });
const folder = (path: string, children?: TreeNode[]): TreeNode => ({
  id: path,
  name: name(path),
  path,
  isDir: true,
  children: children ?? [],
  childrenLoaded: children !== undefined,
  modified: 1,
});
const root = (children: TreeNode[]) => assembleTree("v", children, []);

describe("loadedFolderPaths", () => {
  it("lists loaded folders below the root, shallow first, skipping unloaded ones", () => {
    const tree = root([
      folder("a", [folder("a/b", [folder("a/b/c", [])]), folder("a/x")]),
      folder("z", [note("z/n.md")]),
      note("top.md"),
    ]);
    expect(loadedFolderPaths(tree)).toEqual(["a", "z", "a/b", "a/b/c"]);
    expect(loadedFolderPaths(null)).toEqual([]);
  });
});

describe("assembleTree", () => {
  it("puts each listing into the new tree, a sub-folder inside its re-listed parent", () => {
    const top = [folder("a"), note("top.md")];
    const tree = assembleTree("Vault", top, [
      { path: "a", children: [folder("a/b"), note("a/n.md")] },
      { path: "a/b", children: [note("a/b/deep.md")] },
      { path: "gone", children: [note("gone/x.md")] },
    ]);
    expect(tree).toMatchObject({ id: "", name: "Vault", path: "", isDir: true, childrenLoaded: true });
    const a = tree.children![0]!;
    expect(a.childrenLoaded).toBe(true);
    const b = a.children![0]!;
    expect(b).toMatchObject({ path: "a/b", childrenLoaded: true });
    expect(b.children!.map((n) => n.path)).toEqual(["a/b/deep.md"]);
    // the answers themselves are not changed
    expect(top[0]!.childrenLoaded).toBe(false);
  });

  it("leaves a folder without a listing as not yet listed", () => {
    const tree = assembleTree("v", [folder("a")], []);
    expect(tree.children![0]).toMatchObject({ childrenLoaded: false, children: [] });
  });
});

describe("assembleTree over the tree it replaces", () => {
  // The answers of one refresh: the top level and two listed folders.
  const answers = (over: { top?: TreeNode[]; a?: TreeNode[]; ab?: TreeNode[] | null } = {}) => {
    const folders: { path: string; children: TreeNode[] }[] = [{ path: "a", children: over.a ?? [folder("a/b"), note("a/n.md")] }];
    const ab = over.ab === undefined ? [note("a/b/deep.md")] : over.ab;
    if (ab) folders.push({ path: "a/b", children: ab });
    folders.push({ path: "z", children: [note("z/1.md"), note("z/2.md")] });
    return { top: over.top ?? [folder("a"), folder("z"), note("top.md")], folders };
  };
  const first = answers();
  const before = assembleTree("Vault", first.top, first.folders);
  const find = (tree: TreeNode, path: string): TreeNode => {
    if (path === "") return tree;
    const next = tree.children!.find((n) => n.path === path || path.startsWith(n.path + "/"))!;
    return next.path === path ? next : find(next, path);
  };

  it.each([
    { case: "nothing changed", next: answers(), same: ["", "a", "a/b", "z", "top.md"], fresh: [] },
    { case: "a note added deep down", next: answers({ ab: [note("a/b/deep.md"), note("a/b/new.md")] }), same: ["z", "top.md", "a/n.md", "a/b/deep.md"], fresh: ["", "a", "a/b"] },
    { case: "a note's time changed", next: answers({ a: [folder("a/b"), { ...note("a/n.md"), modified: 2 }] }), same: ["z", "a/b"], fresh: ["", "a", "a/n.md"] },
    { case: "a file added at the top", next: answers({ top: [note("0.md"), folder("a"), folder("z"), note("top.md")] }), same: ["a", "z", "top.md"], fresh: [""] },
    { case: "a folder that could not be listed", next: answers({ ab: null }), same: ["z", "a/n.md"], fresh: ["", "a", "a/b"] },
  ])("$case: the result is what a fresh assembly gives, keeping the unchanged nodes", ({ next, same, fresh }) => {
    const after = assembleTree("Vault", next.top, next.folders, before);
    expect(after).toEqual(assembleTree("Vault", next.top, next.folders));
    for (const path of same) expect(find(after, path), `kept ${path}`).toBe(find(before, path));
    for (const path of fresh) expect(find(after, path), `new ${path}`).not.toBe(find(before, path));
  });

  it("keeps an unchanged sub-folder's children array inside a changed folder", () => {
    const next = answers({ a: [folder("a/b"), note("a/n.md"), note("a/o.md")] });
    const after = assembleTree("Vault", next.top, next.folders, before);
    expect(find(after, "a/b").children).toBe(find(before, "a/b").children);
    expect(find(after, "a").children).not.toBe(find(before, "a").children);
    // the previous tree is left as it was
    expect(find(before, "a").children!.map((n) => n.path)).toEqual(["a/b", "a/n.md"]);
  });
});

describe("withChildren", () => {
  const tree = root([folder("a", [folder("a/b")]), folder("c")]);

  it("fills the folder at the path and copies only the way down to it", () => {
    const next = withChildren(tree, "a/b", [note("a/b/n.md")]);
    const b = next.children![0]!.children![0]!;
    expect(b).toMatchObject({ childrenLoaded: true, children: [{ path: "a/b/n.md" }] });
    expect(next.children![1]).toBe(tree.children![1]);
    expect(tree.children![0]!.children![0]!.childrenLoaded).toBe(false);
  });

  it("gives the same tree for a path that is not a folder of it", () => {
    expect(withChildren(tree, "a/missing", [])).toBe(tree);
    expect(withChildren(tree, "ab", [])).toBe(tree);
  });
});
