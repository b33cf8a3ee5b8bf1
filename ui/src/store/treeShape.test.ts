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
