import { describe, expect, it } from "vitest";
import type { TreeNode } from "../store/types";
import { dropTargetAt, sameTarget, type DropScene, type RowBox } from "./dropTarget";

const node = (path: string, isDir: boolean, children: TreeNode[] | null = isDir ? [] : null): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir, children, childrenLoaded: true, modified: 0,
});
// A (open, holding A/B and A/n.md), then top.md; rows 32 px from y = 100.
const tree = [node("A", true, [node("A/B", true), node("A/n.md", false)]), node("top.md", false)];
const rowsOf = (list: Array<[string, boolean, number]>): RowBox[] =>
  list.map(([path, isDir, level], i) => ({ path, isDir, top: 100 + 32 * i, bottom: 132 + 32 * i, left: 14 * level }));
const rows = rowsOf([["A", true, 0], ["A/B", true, 1], ["A/n.md", false, 1], ["top.md", false, 0]]);
const scene: DropScene = { container: { left: 0, right: 240, top: 100 }, rows, tree };
const at = (dragged: string, y: number, current = null as ReturnType<typeof dropTargetAt>) =>
  dropTargetAt(dragged, 50, y, scene, current);

describe("dropTargetAt", () => {
  it.each([
    ["the middle of a folder drops into it", "top.md", 116, { kind: "into", folder: "A" }],
    ["the top part of a folder is a line before it", "top.md", 104, { kind: "line", folder: "", index: 0, y: 100, indent: 16 }],
    ["the lower half of a file is a line after it", "top.md", 160 + 26, { kind: "line", folder: "A", index: 2, y: 196, indent: 30 }],
    ["below the last row is the end of the top level", "A/n.md", 400, { kind: "line", folder: "", index: 2, y: 228, indent: 0 }],
    ["a folder onto itself has no target", "A", 116, null],
    ["a folder onto its sub-folder has no target", "A", 148, null],
    ["a folder beside its own child has no target", "A", 164 + 26, null],
    ["a folder can still go before itself at its own level", "A", 102, { kind: "line", folder: "", index: 0, y: 100, indent: 16 }],
  ] as const)("%s", (_, dragged, y, expected) => {
    expect(at(dragged, y)).toEqual(expected);
  });

  it("keeps an into target longer once it holds (hysteresis)", () => {
    // f = 0.2: outside the plain band (0.28), inside the held band (0.18)
    const y = 100 + 32 * 0.2;
    expect(at("top.md", y)?.kind).toBe("line");
    expect(at("top.md", y, { kind: "into", folder: "A" })).toEqual({ kind: "into", folder: "A" });
    expect(at("top.md", y, { kind: "into", folder: "A/B" })?.kind).toBe("line");
  });

  it("has no target outside the container, and index 0 of the top level with no rows", () => {
    expect(dropTargetAt("x", -1, 120, scene, null)).toBeNull();
    expect(dropTargetAt("x", 241, 120, scene, null)).toBeNull();
    expect(dropTargetAt("x", 50, 99, scene, null)).toBeNull();
    expect(dropTargetAt("x", 50, 120, { ...scene, rows: [] }, null)).toEqual({ kind: "line", folder: "", index: 0, y: 0, indent: 0 });
  });

  it("compares targets by kind, folder, index and position", () => {
    const line = { kind: "line", folder: "", index: 1, y: 10, indent: 0 } as const;
    expect(sameTarget(null, null)).toBe(true);
    expect(sameTarget(line, { ...line, indent: 99 })).toBe(true);
    expect(sameTarget(line, { ...line, y: 11 })).toBe(false);
    expect(sameTarget({ kind: "into", folder: "A" }, { kind: "into", folder: "A" })).toBe(true);
    expect(sameTarget({ kind: "into", folder: "" }, { ...line, folder: "" })).toBe(false);
  });
});
