// What every row of the tree reads besides its own node; one object so the
// rows re-render only when something in it changes.
import { createContext, useContext } from "react";
import type { TreeLock } from "../sharing/lockLevels";
import type { SyncIndex } from "../sharing/syncIndex";
import type { ViewerGroups } from "../sharing/viewers";
import type { ItemColors, TreeNode } from "../store/types";

export interface TreeView {
  // the shown node for the one the tree view holds, which may be older
  nodeAt(given: TreeNode): TreeNode;
  selectionMode: boolean;
  selected: ReadonlySet<string>;
  toggleCheck(path: string): void;
  dragPath: string | null;
  intoFolder: string | null;
  openMenu(node: TreeNode, at: { x: number; y: number; flipY?: number }): void;
  itemColors: ItemColors;
  // the locks placed on each path itself; a row also shows a folder's above it
  locks: Map<string, TreeLock>;
  // "Locked by …" for a lock
  lockLabel(lock: TreeLock): string;
  syncIndex: SyncIndex | null;
  viewers: ViewerGroups;
  docIdByPath: Record<string, string>;
  openPath: string | null;
  openingPath: string | null;
  // the row whose context menu is open, highlighted until the menu closes
  menuPath: string | null;
}

export const TreeViewContext = createContext<TreeView | null>(null);

export function useTreeView(): TreeView {
  const v = useContext(TreeViewContext);
  if (!v) throw new Error("a tree row outside its tree");
  return v;
}
