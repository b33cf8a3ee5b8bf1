import { describe, expect, it } from "vitest";
import type { TreeNode } from "../../commands/types";
import { ApiError } from "../../server/apiError";
import { registrationCode } from "./ops";
import { assertFullTree, folderLevels, isLocalNotePath, parentPath, rebasePath, splitTree } from "./tree";

const dir = (path: string, children: TreeNode[], childrenLoaded = true): TreeNode => ({
  id: path,
  name: path.slice(path.lastIndexOf("/") + 1),
  path,
  isDir: true,
  children,
  childrenLoaded,
  modified: 0,
});
const file = (path: string): TreeNode => ({ ...dir(path, []), isDir: false, children: null, childrenLoaded: false });

describe("the local tree as the registry reads it", () => {
  it("splits folders shallowest first (tree order within a depth) and keeps only notes", () => {
    const root = dir("", [
      dir("b", [dir("b/deep", [file("b/deep/n.MD")]), file("b/pic.png")]),
      dir("a", [file("a/x.txt"), file("a/noext")]),
      file("top.canvas"),
      file("readme"),
    ]);
    expect(splitTree(root)).toEqual({
      folders: [
        { path: "b", name: "b" },
        { path: "a", name: "a" },
        { path: "b/deep", name: "deep" },
      ],
      notes: ["b/deep/n.MD", "a/x.txt", "top.canvas"],
    });
    expect(folderLevels(splitTree(root).folders).map((l) => l.map((f) => f.path))).toEqual([["b", "a"], ["b/deep"]]);
  });

  it.each([
    ["the root", dir("", [], false), ""],
    ["a nested folder", dir("", [dir("a", [dir("a/b", [], false)])]), "a/b"],
  ])("refuses a tree whose %s is not fully listed", (_, root, at) => {
    expect(() => assertFullTree(root)).toThrow(`[registry] partial tree at "${at}" — refusing to reconcile`);
  });

  it("accepts a fully listed tree, files included", () => {
    expect(() => assertFullTree(dir("", [dir("a", [file("a/x.md")]), file("y.md")]))).not.toThrow();
  });

  it.each([
    ["a.md", true],
    ["A.MARKDOWN", true],
    ["x/y.htm", true],
    [".hidden.md", true],
    ["a.pdf", false],
    ["md", false],
    ["folder.md/file", false],
    ["notes/.md", false],
    ["Board.CANVAS", true],
  ])("local note test: %s is %s", (path, note) => {
    expect(isLocalNotePath(path)).toBe(note);
  });

  it.each([
    ["a/b/c.md", "a/b"],
    ["c.md", ""],
  ])("parent of %s is %j", (path, parent) => expect(parentPath(path)).toBe(parent));

  it.each([
    ["dir", "dir", "new", "new"],
    ["dir/x.md", "dir", "new/d", "new/d/x.md"],
    ["dirx/y.md", "dir", "new", null],
    ["other", "dir", "new", null],
  ])("rebasing %s from %s to %s gives %s", (path, from, to, out) => {
    expect(rebasePath(path, from, to)).toBe(out);
  });
});

describe("the code a failed registration is recorded with", () => {
  it.each([
    [new ApiError(409, "taken", { message: "taken" }), "doc_id_conflict"],
    [new ApiError(409, "taken", { code: "path_conflict" }), "path_conflict"],
    [new ApiError(403, "frozen", { code: "root_frozen" }), "root_frozen"],
    [new ApiError(500, "down"), null],
    [new Error("offline"), null],
  ])("%s → %s", (error, code) => {
    expect(registrationCode(error)).toBe(code);
  });
});
