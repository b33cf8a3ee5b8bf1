// Whether a lock of any level covers a path or a folder above it.
import { lockLevelFor, lockLevels, type LockRecord } from "../../sharing/lockLevels";
import { appServices, type AppState } from "../../store";
import type { TreeNode } from "../../store/types";

function* nodesOf(node: TreeNode | null): Generator<TreeNode> {
  if (!node) return;
  yield node;
  for (const child of node.children ?? []) yield* nodesOf(child);
}

export function isPathLocked(s: Pick<AppState, "locks" | "tree" | "session">, path: string): boolean {
  if (!s.locks || s.locks.length === 0) return false;
  const levels = lockLevels(s.locks as unknown as LockRecord[], nodesOf(s.tree), appServices.sync.registry, s.session?.user.id ?? null);
  return lockLevelFor(levels, path) !== null;
}
