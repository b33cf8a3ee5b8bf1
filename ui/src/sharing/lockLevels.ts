// Lock levels per vault path from the vault's lock records.
import type { TreeNode } from "../store/types";
import type { TreeRegistry } from "../tree/treeContext";
import { isAtOrUnder } from "../tree/treeOrder";

export type LockLevel = "all" | "you" | "member";

export const LOCK_TITLES: Record<LockLevel, string> = {
  all: "Locked for everyone — changes won't sync",
  you: "Locked for you — changes won't sync",
  member: "Locked for a member",
};

const STRENGTH: Record<LockLevel, number> = { all: 3, you: 2, member: 1 };

export interface LockRecord {
  id: string;
  resourceId: string;
  principalType?: string;
  principalId?: string | null;
  permission?: string;
}

// The resource id a path has on the server: a folder's id or a note's document id.
export function resourceOf(
  node: Pick<TreeNode, "path" | "isDir">,
  registry: Pick<TreeRegistry, "getMapping" | "getFolderId">,
): { type: "folder" | "file"; id: string } | null {
  if (node.isDir) {
    const id = registry.getFolderId(node.path);
    return id ? { type: "folder", id } : null;
  }
  const mapping = registry.getMapping(node.path);
  return mapping ? { type: "file", id: mapping.docId } : null;
}

export function lockLevels(
  locks: LockRecord[],
  nodes: Iterable<Pick<TreeNode, "path" | "isDir">>,
  registry: Pick<TreeRegistry, "getMapping" | "getFolderId">,
  userId: string | null,
): Map<string, LockLevel> {
  const byResource = new Map<string, LockLevel>();
  for (const lock of locks) {
    if (lock.permission && lock.permission !== "locked") continue;
    const level: LockLevel =
      lock.principalType === "org" ? "all" : lock.principalId && lock.principalId === userId ? "you" : "member";
    const had = byResource.get(lock.resourceId);
    if (!had || STRENGTH[level] > STRENGTH[had]) byResource.set(lock.resourceId, level);
  }
  const levels = new Map<string, LockLevel>();
  if (byResource.size === 0) return levels;
  for (const node of nodes) {
    const r = resourceOf(node, registry);
    const level = r ? byResource.get(r.id) : undefined;
    if (level) levels.set(node.path, level);
  }
  return levels;
}

export function lockLevelFor(levels: Map<string, LockLevel>, path: string): LockLevel | null {
  let best: LockLevel | null = null;
  for (const [p, level] of levels) {
    if (isAtOrUnder(path, p) && (!best || STRENGTH[level] > STRENGTH[best])) best = level;
  }
  return best;
}

export function lockRecordFor(locks: LockRecord[], resourceId: string): LockRecord | null {
  return locks.find((l) => l.resourceId === resourceId && (!l.permission || l.permission === "locked")) ?? null;
}
