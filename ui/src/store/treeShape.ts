// Pure tree work behind refreshTree and loadChildren.
import type { TreeNode } from "./types";

export const pathDepth = (path: string): number => path.split("/").length;

// Folders whose children are listed, the root left out, shallow first.
export function loadedFolderPaths(tree: TreeNode | null): string[] {
  const found: string[] = [];
  const walk = (node: TreeNode) => {
    for (const child of node.children ?? []) {
      if (!child.isDir) continue;
      if (child.childrenLoaded) found.push(child.path);
      walk(child);
    }
  };
  if (tree) walk(tree);
  // sort is stable, so folders of one depth keep their tree order
  return found.sort((a, b) => pathDepth(a) - pathDepth(b));
}

export interface FolderListing {
  path: string;
  children: TreeNode[];
}

// The new tree from the top-level listing and the folder listings. Nodes are
// copied, so the answers themselves stay untouched. Given the tree it
// replaces, every node and children array that lists the same as before is
// the previous object itself: the tree's views then redo only what changed
// (the whole previous tree when nothing did).
export function assembleTree(vaultName: string, top: TreeNode[], folders: FolderListing[], previous?: TreeNode | null): TreeNode {
  const listed = new Map<string, TreeNode[]>();
  for (const { path, children } of folders) listed.set(path, children);
  const build = (listing: TreeNode[], before: TreeNode[] | null | undefined): TreeNode[] => {
    // the usual refresh lists a folder in the same order as last time
    let byPath: Map<string, TreeNode> | null = null;
    const beforeAt = (node: TreeNode, i: number): TreeNode | undefined => {
      if (!before) return undefined;
      const same = before[i];
      if (same?.path === node.path) return same;
      byPath ??= new Map(before.map((b) => [b.path, b]));
      return byPath.get(node.path);
    };
    let changed = !before || before.length !== listing.length;
    const built = listing.map((entry, i) => {
      const old = beforeAt(entry, i);
      const inside = entry.isDir ? listed.get(entry.path) : undefined;
      const node: TreeNode = inside
        ? { ...entry, children: build(inside, old?.childrenLoaded ? old.children : null), childrenLoaded: true }
        : { ...entry };
      if (old && sameNode(old, node)) {
        if (old !== before![i]) changed = true;
        return old;
      }
      changed = true;
      return node;
    });
    return changed ? built : before!;
  };
  const children = build(top, previous?.children);
  if (previous && previous.name === vaultName && previous.children === children && previous.childrenLoaded) return previous;
  return { id: "", name: vaultName, path: "", isDir: true, children, childrenLoaded: true, modified: 0 };
}

// The same fields with the same values; children must be the same array, or both empty.
function sameNode(a: TreeNode, b: TreeNode): boolean {
  const keys = Object.keys(b) as (keyof TreeNode)[];
  if (Object.keys(a).length !== keys.length) return false;
  for (const k of keys) {
    if (a[k] === b[k]) continue;
    if (k !== "children") return false;
    if (a.children?.length !== 0 || b.children?.length !== 0) return false;
  }
  return true;
}

// A copy of the tree in which the folder at `path` holds `children`; the same
// tree when no such folder exists.
export function withChildren(tree: TreeNode, path: string, children: TreeNode[]): TreeNode {
  if (path === "") return { ...tree, children, childrenLoaded: true };
  const list = tree.children ?? [];
  const at = list.findIndex((c) => c.isDir && (c.path === path || path.startsWith(c.path + "/")));
  if (at < 0) return tree;
  const child = list[at]!;
  const replaced = child.path === path ? { ...child, children, childrenLoaded: true } : withChildren(child, path, children);
  if (replaced === child) return tree;
  const next = list.slice();
  next[at] = replaced;
  return { ...tree, children: next };
}
