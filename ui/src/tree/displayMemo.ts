// The displayed tree, kept between renders: the same result as displayedTree,
// but a refresh or an opened folder re-sorts only the levels whose names or
// times changed. Each level remembers the order it sorted its children into;
// a new listing with the same names, kinds and (in mode "recent") times, in
// the same listing order, takes that order over in one pass instead of
// comparing names again. Unchanged subtrees (the same node objects) are
// reused whole.
import type { ItemOrder, TreeNode, TreeSort } from "../store/types";
import { applyManualOrder, nameCollator, type Compare } from "./treeOrder";

interface Level {
  input: TreeNode[];
  order: number[];
}

const defaultCompare = nameCollator();

export type TreeDisplay = (root: TreeNode | null, mode: TreeSort, order: ItemOrder) => TreeNode[];

export function treeDisplay(compare: Compare = defaultCompare): TreeDisplay {
  let mode: TreeSort | null = null;
  let levels = new Map<string, Level>();
  let sortedNodes = new WeakMap<TreeNode, TreeNode>();
  let manual: ItemOrder | null = null;
  let orderedNodes = new WeakMap<TreeNode, TreeNode>();

  const sameFacts = (a: TreeNode, b: TreeNode): boolean =>
    a === b || (a.name === b.name && a.isDir === b.isDir && (mode === "name" || (a.modified || 0) === (b.modified || 0)));

  // Folders first by name; files by name, or newest first with equal times by
  // name. A stable sort on this one key gives what sorting each group apart does.
  const rank = (nodes: TreeNode[]): number[] => {
    const byName = (a: TreeNode, b: TreeNode) => compare(a.name, b.name);
    const order = nodes.map((_, i) => i);
    return order.sort((i, j) => {
      const a = nodes[i]!;
      const b = nodes[j]!;
      if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
      if (a.isDir || mode === "name") return byName(a, b);
      return (b.modified || 0) - (a.modified || 0) || byName(a, b);
    });
  };

  const sortLevel = (nodes: TreeNode[], path: string, next: Map<string, Level>): TreeNode[] => {
    const last = levels.get(path);
    const order =
      last && last.input.length === nodes.length && nodes.every((n, i) => sameFacts(n, last.input[i]!)) ? last.order : rank(nodes);
    next.set(path, { input: nodes, order });
    return order.map((i) => sortNode(nodes[i]!, next));
  };

  const sortNode = (node: TreeNode, next: Map<string, Level>): TreeNode => {
    if (!node.isDir || !node.children) return node;
    const known = sortedNodes.get(node);
    if (known) {
      keepLevels(node, next);
      return known;
    }
    const sorted = { ...node, children: sortLevel(node.children, node.path, next) };
    sortedNodes.set(node, sorted);
    return sorted;
  };

  // A reused subtree's levels stay remembered for the next pass.
  const keepLevels = (node: TreeNode, next: Map<string, Level>) => {
    const level = levels.get(node.path);
    if (!level) return;
    next.set(node.path, level);
    for (const child of level.input) if (child.isDir && child.children) keepLevels(child, next);
  };

  const orderNode = (node: TreeNode): TreeNode => {
    if (!node.isDir || !node.children) return node;
    const known = orderedNodes.get(node);
    if (known) return known;
    const ordered = { ...node, children: applyManualOrder(node.children, node.path, manual!, orderNode) };
    orderedNodes.set(node, ordered);
    return ordered;
  };

  return (root, nextMode, nextOrder) => {
    if (!root?.children) return [];
    if (nextMode !== mode) {
      mode = nextMode;
      levels = new Map();
      sortedNodes = new WeakMap();
      orderedNodes = new WeakMap();
    }
    const next = new Map<string, Level>();
    const sorted = sortLevel(root.children, "", next);
    levels = next;
    if (Object.keys(nextOrder).length === 0) return sorted;
    if (nextOrder !== manual) {
      manual = nextOrder;
      orderedNodes = new WeakMap();
    }
    return applyManualOrder(sorted, "", nextOrder, orderNode);
  };
}
