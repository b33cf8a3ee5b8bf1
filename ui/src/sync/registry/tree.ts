// The registry's view of the local tree: which folders and notes the vault
// holds, in the order a pass registers them. Pure; the native listing comes in as a TreeNode.
import type { TreeNode } from "../../commands/types";
import { isNoteKindPath } from "../core/paths";

export { isAtOrBelow, lastSegment, parentPath, rebasePath } from "../core/paths";

export interface LocalFolder {
  path: string;
  name: string;
}

export interface SplitTree {
  // shallowest first, tree order within a depth
  folders: LocalFolder[];
  notes: string[];
}

// A pass must never take a half-listed tree for the whole vault: missing
// children would read as deletions.
export function assertFullTree(root: TreeNode): void {
  const walk = (node: TreeNode) => {
    if (!node.isDir) return;
    if (node.childrenLoaded !== true) {
      throw new Error(`[registry] partial tree at "${node.path}" — refusing to reconcile`);
    }
    for (const child of node.children ?? []) walk(child);
  };
  walk(root);
}

export const isLocalNotePath = isNoteKindPath;

export const depthOf = (path: string) => path.split("/").length;

export function splitTree(root: TreeNode): SplitTree {
  const folders: LocalFolder[] = [];
  const notes: string[] = [];
  const walk = (node: TreeNode, isRoot: boolean) => {
    if (node.isDir) {
      if (!isRoot) folders.push({ path: node.path, name: node.name });
      for (const child of node.children ?? []) walk(child, false);
    } else if (isLocalNotePath(node.path)) {
      notes.push(node.path);
    }
  };
  walk(root, true);
  // Array.prototype.sort is stable: equal depths keep tree order
  folders.sort((a, b) => depthOf(a.path) - depthOf(b.path));
  return { folders, notes };
}

// Folders grouped by depth, shallowest level first.
export function folderLevels(folders: readonly LocalFolder[]): LocalFolder[][] {
  const levels = new Map<number, LocalFolder[]>();
  for (const f of folders) {
    const d = depthOf(f.path);
    if (!levels.has(d)) levels.set(d, []);
    levels.get(d)!.push(f);
  }
  return [...levels.keys()].sort((a, b) => a - b).map((d) => levels.get(d)!);
}
