// Lock levels per vault path from the vault's lock records.
import { principalIdOf, principalTypeOf, resourceIdOf } from "../server/records";
import type { TreeNode } from "../store/types";
import type { TreeRegistry } from "../tree/treeContext";
import { isAtOrUnder } from "../tree/treeOrder";

export type LockLevel = "all" | "you" | "member";

export const LOCK_TITLES: Record<LockLevel, string> = {
  all: "Locked for everyone — changes won't sync",
  you: "Locked for you — changes won't sync",
  member: "Locked for a member",
};

// Kept above zero, so a found level is never falsy.
const STRENGTH: Record<LockLevel, number> = { all: 3, you: 2, member: 1 };

export interface LockRecord {
  id: string;
  resourceId?: string;
  principalType?: string;
  principalId?: string | null;
  permission?: string;
  [field: string]: unknown;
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

// The strongest level per locked resource id. Records are read through the
// readers, so snake_case fields count and a missing principal type is "user".
function levelsByResource(locks: LockRecord[], userId: string | null): Map<string, LockLevel> {
  const byResource = new Map<string, LockLevel>();
  for (const lock of locks) {
    if (lock.permission && lock.permission !== "locked") continue;
    const principal = principalIdOf(lock);
    const level: LockLevel =
      principalTypeOf(lock) === "org" ? "all" : principal && principal === userId ? "you" : "member";
    const id = resourceIdOf(lock);
    const had = byResource.get(id);
    if (!had || STRENGTH[level] > STRENGTH[had]) byResource.set(id, level);
  }
  return byResource;
}

export function lockLevels(
  locks: LockRecord[],
  nodes: Iterable<Pick<TreeNode, "path" | "isDir">>,
  registry: Pick<TreeRegistry, "getMapping" | "getFolderId">,
  userId: string | null,
): Map<string, LockLevel> {
  const byResource = levelsByResource(locks, userId);
  const levels = new Map<string, LockLevel>();
  if (byResource.size === 0) return levels;
  for (const node of nodes) {
    const r = resourceOf(node, registry);
    const level = r ? byResource.get(r.id) : undefined;
    if (level) levels.set(node.path, level);
  }
  return levels;
}

// A tree row's lock: its level and who placed it (the record's creator).
export interface TreeLock {
  level: LockLevel;
  by: string | null;
}

const creatorOf = (lock: LockRecord): string | null => {
  const v = lock.createdBy ?? lock.created_by;
  return typeof v === "string" && v !== "" ? v : null;
};

// The strongest lock placed on each path of the tree itself.
export function treeLocks(
  locks: LockRecord[],
  nodes: Iterable<Pick<TreeNode, "path" | "isDir">>,
  registry: Pick<TreeRegistry, "getMapping" | "getFolderId">,
  userId: string | null,
): Map<string, TreeLock> {
  const byResource = new Map<string, TreeLock>();
  for (const lock of locks) {
    if (lock.permission && lock.permission !== "locked") continue;
    const principal = principalIdOf(lock);
    const level: LockLevel = principalTypeOf(lock) === "org" ? "all" : principal && principal === userId ? "you" : "member";
    const id = resourceIdOf(lock);
    const had = byResource.get(id);
    if (!had || STRENGTH[level] > STRENGTH[had.level]) byResource.set(id, { level, by: creatorOf(lock) });
  }
  const out = new Map<string, TreeLock>();
  if (byResource.size === 0) return out;
  for (const node of nodes) {
    const r = resourceOf(node, registry);
    const found = r ? byResource.get(r.id) : undefined;
    if (found) out.set(node.path, found);
  }
  return out;
}

// The lock over a row: its own or a folder's above it, the strongest; on a
// tie the nearest.
export function treeLockAt(locks: ReadonlyMap<string, TreeLock>, path: string): (TreeLock & { inherited: boolean }) | null {
  if (locks.size === 0) return null;
  let best: (TreeLock & { inherited: boolean }) | null = null;
  let bestDepth = -1;
  for (const [p, lock] of locks) {
    if (!isAtOrUnder(path, p)) continue;
    const stronger = !best || STRENGTH[lock.level] > STRENGTH[best.level];
    const nearer = best && STRENGTH[lock.level] === STRENGTH[best.level] && p.length > bestDepth;
    if (stronger || nearer) {
      best = { ...lock, inherited: p !== path };
      bestDepth = p.length;
    }
  }
  return best;
}

// The lock's spoken name: who placed it.
export function lockedByLabel(lock: TreeLock, myId: string | null, nameOf: (userId: string) => string | null): string {
  if (!lock.by) return "Locked";
  if (lock.by === myId) return "Locked by you";
  return `Locked by ${nameOf(lock.by) ?? "a teammate"}`;
}

export function lockLevelFor(levels: Map<string, LockLevel>, path: string): LockLevel | null {
  let best: LockLevel | null = null;
  for (const [p, level] of levels) {
    if (isAtOrUnder(path, p) && (!best || STRENGTH[level] > STRENGTH[best])) best = level;
  }
  return best;
}

// The level over one note: its own lock and those of the folders above it,
// looked up by id without walking the tree (the editor asks on every change
// of the store).
export function lockLevelOfNote(
  locks: LockRecord[],
  path: string,
  registry: Pick<TreeRegistry, "getMapping" | "getFolderId">,
  userId: string | null,
): LockLevel | null {
  if (locks.length === 0) return null;
  const byResource = levelsByResource(locks, userId);
  const ids = [registry.getMapping(path)?.docId];
  for (let cut = path.lastIndexOf("/"); cut > 0; cut = path.lastIndexOf("/", cut - 1)) ids.push(registry.getFolderId(path.slice(0, cut)) ?? undefined);
  let best: LockLevel | null = null;
  for (const id of ids) {
    const level = id ? byResource.get(id) : undefined;
    if (level && (!best || STRENGTH[level] > STRENGTH[best])) best = level;
  }
  return best;
}

// The strongest lock over one note, with who placed it: the editor's banner
// names them.
export function lockOfNote(
  locks: LockRecord[],
  path: string,
  registry: Pick<TreeRegistry, "getMapping" | "getFolderId">,
  userId: string | null,
): TreeLock | null {
  if (locks.length === 0) return null;
  const node = { path, isDir: false };
  const chain = [node, ...[...ancestorsOf(path)].map((p) => ({ path: p, isDir: true }))];
  return treeLockAt(treeLocks(locks, chain, registry, userId), path);
}

function* ancestorsOf(path: string): Generator<string> {
  for (let cut = path.lastIndexOf("/"); cut > 0; cut = path.lastIndexOf("/", cut - 1)) yield path.slice(0, cut);
}

// A lock for another member leaves the current user editing.
export const capsEditing = (level: LockLevel | null): boolean => level === "all" || level === "you";

// The names the sharing screens use for the same functions.
export type LockScope = LockLevel;
export const LOCK_SCOPE_TEXT = LOCK_TITLES;
export const lockScopes = lockLevels;
export const effectiveLockScope = lockLevelFor;

export function lockRecordFor(locks: LockRecord[], resourceId: string): LockRecord | null {
  return locks.find((l) => resourceIdOf(l) === resourceId && (!l.permission || l.permission === "locked")) ?? null;
}
