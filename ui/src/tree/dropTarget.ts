// Where a pointer drag would drop: a line between rows, or into a folder.
// Works on the rendered rows' rectangles, relative to the tree container.
import type { TreeNode } from "../store/types";
import { childrenAt, isAtOrUnder, parentOf } from "./treeOrder";

export type DropTarget =
  | { kind: "line"; folder: string; index: number; y: number; indent: number }
  | { kind: "into"; folder: string };

export interface RowBox {
  path: string;
  isDir: boolean;
  top: number;
  bottom: number;
  left: number;
}

export interface DropScene {
  // the container's horizontal extent and top, in the pointer's coordinates
  container: { left: number; right: number; top: number };
  rows: RowBox[];
  tree: TreeNode[];
}

const INTO_BAND = 0.28;
const INTO_BAND_HELD = 0.18;

export function dropTargetAt(
  dragged: string,
  x: number,
  y: number,
  scene: DropScene,
  current: DropTarget | null,
): DropTarget | null {
  const { container, rows, tree } = scene;
  if (x < container.left || x > container.right || y < container.top) return null;
  if (rows.length === 0) return { kind: "line", folder: "", index: 0, y: 0, indent: 0 };

  let row = rows.find((r) => y >= r.top && y <= r.bottom);
  if (!row) {
    const last = rows.reduce((a, b) => (b.bottom > a.bottom ? b : a));
    if (y > last.bottom) return { kind: "line", folder: "", index: tree.length, y: last.bottom, indent: 0 };
    row = rows.reduce((a, b) => (Math.abs(mid(b) - y) < Math.abs(mid(a) - y) ? b : a));
  }

  const height = row.bottom - row.top;
  const f = height > 0 ? Math.min(1, Math.max(0, (y - row.top) / height)) : 0;
  const parent = parentOf(row.path);
  const siblings = childrenAt(tree, parent);
  const at = siblings.findIndex((n) => n.path === row.path);
  const indent = row.left + 16;

  if (row.isDir) {
    const t = current?.kind === "into" && current.folder === row.path ? INTO_BAND_HELD : INTO_BAND;
    if (f > t && f < 1 - t) return isAtOrUnder(row.path, dragged) ? null : { kind: "into", folder: row.path };
  }
  if (parent !== "" && isAtOrUnder(parent, dragged)) return null;
  if (f < 0.5) return { kind: "line", folder: parent, index: at < 0 ? siblings.length : at, y: row.top, indent };
  return { kind: "line", folder: parent, index: at < 0 ? siblings.length : at + 1, y: row.bottom, indent };
}

const mid = (r: RowBox) => (r.top + r.bottom) / 2;

export function sameTarget(a: DropTarget | null, b: DropTarget | null): boolean {
  if (!a || !b) return a === b;
  if (a.kind === "into" || b.kind === "into") return a.kind === b.kind && a.folder === b.folder;
  return a.folder === b.folder && a.index === b.index && a.y === b.y;
}
