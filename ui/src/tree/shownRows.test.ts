import { describe, expect, it } from "vitest";
import type { TreeNode } from "../store/types";
import { sameRows, shownRows } from "./shownRows";

const file = (path: string): TreeNode => ({ id: path, path, name: path, isDir: false, children: null, childrenLoaded: true, modified: 0 });
const dir = (path: string, children: TreeNode[]): TreeNode => ({ id: path, path, name: path, isDir: true, children, childrenLoaded: true, modified: 0 });

const tree = [dir("a", [dir("a/b", [file("a/b/n.md")]), file("a/m.md")]), dir("c", [file("c/x.md")]), file("top.md")];

describe("shownRows", () => {
  it.each<[string[], string[]]>([
    [[], ["da", "dc", "ftop.md"]],
    [["a"], ["da", "da/b", "fa/m.md", "dc", "ftop.md"]],
    [["a", "a/b"], ["da", "da/b", "fa/b/n.md", "fa/m.md", "dc", "ftop.md"]],
    // an open folder inside a closed one shows nothing
    [["a/b", "c"], ["da", "dc", "fc/x.md", "ftop.md"]],
  ])("with %j open: %j", (open, rows) => {
    expect(shownRows(tree, (id) => open.includes(id))).toEqual(rows);
  });

  it("tells a file from a folder of the same path", () => {
    const asFile = shownRows([file("a")], () => true);
    expect(sameRows(asFile, shownRows([dir("a", [])], () => true))).toBe(false);
    expect(sameRows(asFile, shownRows([file("a")], () => true))).toBe(true);
    expect(sameRows(["da"], ["da", "fb"])).toBe(false);
  });
});
