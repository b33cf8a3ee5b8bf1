// The rows the tree view shows for a displayed tree: each node whose parents
// are all open, in order, with whether it is a folder. While this list stays
// the same, what the view was given last time still has every row it needs.
import type { TreeNode } from "../store/types";

export function shownRows(nodes: TreeNode[], isOpen: (id: string) => boolean): string[] {
  const rows: string[] = [];
  const walk = (level: TreeNode[]) => {
    for (const node of level) {
      rows.push(node.isDir ? `d${node.id}` : `f${node.id}`);
      if (node.isDir && node.children && isOpen(node.id)) walk(node.children);
    }
  };
  walk(nodes);
  return rows;
}

export function sameRows(a: readonly string[], b: readonly string[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
