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

// The new tree from the top-level listing and the folder listings, which come
// shallow first. Nodes are copied, so the answers themselves stay untouched;
// a path-to-folder map keeps each placement a lookup instead of a search.
export function assembleTree(vaultName: string, top: TreeNode[], folders: FolderListing[]): TreeNode {
  const dirs = new Map<string, TreeNode>();
  const adopt = (listing: TreeNode[]): TreeNode[] =>
    listing.map((node) => {
      const copy = { ...node };
      if (copy.isDir) dirs.set(copy.path, copy);
      return copy;
    });
  const root: TreeNode = {
    id: "",
    name: vaultName,
    path: "",
    isDir: true,
    children: adopt(top),
    childrenLoaded: true,
    modified: 0,
  };
  for (const { path, children } of folders) {
    const node = dirs.get(path);
    if (!node) continue; // gone since the last listing
    node.children = adopt(children);
    node.childrenLoaded = true;
  }
  return root;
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
