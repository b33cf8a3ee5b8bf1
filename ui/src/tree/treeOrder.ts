// The displayed order of the tree: the sort mode first, then the user's own
// order from dragging. Pure functions over nodes and the order object.
import type { ItemOrder, TreeNode, TreeSort } from "../store/types";
import { fastNameCompare, type Compare } from "./nameCompare";

export type { Compare };

// Numeric, case- and accent-blind name comparison in the default locale;
// tests pass a collator pinned to one locale.
export function nameCollator(locale?: string): Compare {
  const options = { numeric: true, sensitivity: "base" } as const;
  let c = new Intl.Collator(locale, options);
  // The POSIX variant (a "C" process locale) orders by code point, so
  // "Zed" would come before "alpha"; its language without it ignores case.
  const resolved = c.resolvedOptions().locale;
  if (/-u-va-posix/i.test(resolved)) c = new Intl.Collator(resolved.replace(/-u-va-posix/i, ""), options);
  const plain = new Intl.Collator(c.resolvedOptions().locale, { numeric: false, sensitivity: "base" });
  return fastNameCompare(c.compare, plain.compare);
}

const defaultCompare = nameCollator();

export const isAtOrUnder = (path: string, base: string): boolean => path === base || path.startsWith(base + "/");

export const parentOf = (path: string): string => {
  const i = path.lastIndexOf("/");
  return i < 0 ? "" : path.slice(0, i);
};

export const baseName = (path: string): string => path.slice(path.lastIndexOf("/") + 1);

export function sortTree(nodes: TreeNode[], mode: TreeSort, compare: Compare = defaultCompare): TreeNode[] {
  const byName = (a: TreeNode, b: TreeNode) => compare(a.name, b.name);
  const folders = nodes.filter((n) => n.isDir).sort(byName);
  const files = nodes.filter((n) => !n.isDir);
  if (mode === "name") files.sort(byName);
  else files.sort((a, b) => (b.modified || 0) - (a.modified || 0) || byName(a, b));
  return [...folders, ...files].map((n) =>
    n.isDir && n.children ? { ...n, children: sortTree(n.children, mode, compare) } : n,
  );
}

// `descend` orders one child's own children; by default a fresh copy at every level.
export function applyManualOrder(
  nodes: TreeNode[],
  folder: string,
  order: ItemOrder,
  descend: (node: TreeNode) => TreeNode = (n) =>
    n.isDir && n.children ? { ...n, children: applyManualOrder(n.children, n.path, order) } : n,
): TreeNode[] {
  const list = order[folder];
  let ordered = nodes;
  if (list && list.length > 0) {
    const rank = new Map(list.map((p, i) => [p, i] as const));
    const at = (n: TreeNode) => rank.get(n.path) ?? Number.POSITIVE_INFINITY;
    // Array sort is stable, so unnamed children keep their sorted order.
    ordered = [...nodes].sort((a, b) => {
      const ra = at(a);
      const rb = at(b);
      return ra === rb ? 0 : ra < rb ? -1 : 1;
    });
  }
  return ordered.map(descend);
}

export function displayedTree(root: TreeNode | null, mode: TreeSort, order: ItemOrder, compare?: Compare): TreeNode[] {
  if (!root?.children) return [];
  const sorted = sortTree(root.children, mode, compare);
  return Object.keys(order).length === 0 ? sorted : applyManualOrder(sorted, "", order);
}

export function childrenAt(tree: TreeNode[], folder: string): TreeNode[] {
  if (folder === "") return tree;
  let level: TreeNode[] = tree;
  let path = "";
  for (const segment of folder.split("/")) {
    path = path ? `${path}/${segment}` : segment;
    const next = level.find((n) => n.path === path);
    if (!next?.children) return [];
    level = next.children;
  }
  return level;
}

export function pathMap(tree: TreeNode[]): Map<string, TreeNode> {
  const map = new Map<string, TreeNode>();
  const walk = (nodes: TreeNode[]) => {
    for (const n of nodes) {
      map.set(n.path, n);
      if (n.children) walk(n.children);
    }
  };
  walk(tree);
  return map;
}

export function orderAfterDrop(current: string[], moved: string[], added: string[], index: number): string[] {
  const movedSet = new Set(moved);
  const kept = current.filter((p) => !movedSet.has(p));
  const at = current.slice(0, Math.max(0, index)).filter((p) => !movedSet.has(p)).length;
  return [...kept.slice(0, at), ...added, ...kept.slice(at)];
}

export function narrowOrderToFolders(
  list: string[],
  isFolder: (path: string) => boolean,
  added: string[],
  previous: string[] | undefined,
): string[] {
  const onlyFolders = added.every(isFolder) && (!previous || previous.every(isFolder));
  return onlyFolders ? list.filter(isFolder) : list;
}

const swapPrefix = (p: string, from: string, to: string) => (p === from ? to : p.startsWith(from + "/") ? to + p.slice(from.length) : p);

export function moveInOrder(order: ItemOrder, from: string, to: string): ItemOrder {
  const next: ItemOrder = {};
  for (const [key, list] of Object.entries(order)) {
    if (isAtOrUnder(key, from)) next[swapPrefix(key, from, to)] = list.map((p) => swapPrefix(p, from, to));
    else next[key] = list.filter((p) => p !== from);
  }
  return next;
}

export function renameInOrder(order: ItemOrder, from: string, to: string): ItemOrder {
  const next: ItemOrder = {};
  for (const [key, list] of Object.entries(order)) next[swapPrefix(key, from, to)] = list.map((p) => swapPrefix(p, from, to));
  return next;
}

export function resetFolderOrder(order: ItemOrder, folder: string): ItemOrder {
  const { [folder]: _gone, ...rest } = order;
  return rest;
}

export function removeFromOrder(order: ItemOrder, path: string): ItemOrder {
  const next: ItemOrder = {};
  for (const [key, list] of Object.entries(order)) {
    if (isAtOrUnder(key, path)) continue;
    next[key] = list.filter((p) => !isAtOrUnder(p, path));
  }
  return next;
}

// A file's name without a final ".md", ".html" or ".htm"; a folder's as is.
export function displayName(node: { name: string; isDir: boolean }): string {
  return node.isDir ? node.name : node.name.replace(/\.(md|html?)$/i, "");
}
