// How the Access tab reads the share records: who is capped where, which
// paths are private, the mode of an item and of the vault, and the steps
// that change them. Pure: the panel runs the steps.
import { principalIdOf, principalTypeOf, resourceIdOf, type Json, type ResourceType } from "../server/records";
import type { AccessKind, AccessRow } from "./accessRows";

export type AccessMode = "open" | "readonly" | "private";

export const MODE_LABEL: Record<AccessMode, string> = { open: "Shared", readonly: "Read-only", private: "Private" };
// the word used inside sentences
export const MODE_WORD: Record<AccessMode, string> = { open: "Open", readonly: "Read-only", private: "Private" };

type ShareLike = Json;

const permissionOf = (s: ShareLike) => s.permission as string | undefined;
const typeOf = (s: ShareLike) => (s.resourceType ?? s.resource_type) as string | undefined;
const isOrg = (s: ShareLike) => principalTypeOf(s) === "org";

// Path per resource id, by kind; the first list that knows an id wins.
export type PathIndex = Map<string, string>;

export function pathIndex(...lists: ReadonlyArray<ReadonlyArray<Pick<AccessRow, "kind" | "id" | "path">>>): PathIndex {
  return pathIndexOf(lists, null);
}

// The same, holding only the ids some share names: a large vault with few
// locks then costs one pass without building a key per row.
export function pathIndexOf(
  lists: ReadonlyArray<ReadonlyArray<Pick<AccessRow, "kind" | "id" | "path">>>,
  shares: readonly ShareLike[] | null,
): PathIndex {
  const wanted = shares ? new Set(shares.map(resourceIdOf)) : null;
  const index: PathIndex = new Map();
  if (wanted && wanted.size === 0) return index;
  for (const list of lists) {
    for (const r of list) {
      if (wanted && !wanted.has(r.id)) continue;
      const key = `${r.kind}:${r.id}`;
      if (!index.has(key)) index.set(key, r.path);
    }
  }
  return index;
}

// Whether every share's resource has a path in the index.
export const indexCovers = (index: PathIndex, shares: readonly ShareLike[]): boolean =>
  shares.every((s) => pathOfShare(index, s) !== undefined);

// The path of a share's resource; a share without a type is looked up as
// either kind.
function pathOfShare(index: PathIndex, s: ShareLike): string | undefined {
  const id = resourceIdOf(s);
  const type = typeOf(s);
  if (type === "folder" || type === "file") return index.get(`${type}:${id}`);
  return index.get(`folder:${id}`) ?? index.get(`file:${id}`);
}

export interface LockEntry {
  org: boolean;
  users: string[];
}

// The locks placed on each path itself.
export function directLocks(index: PathIndex, locks: readonly ShareLike[]): Map<string, LockEntry> {
  const out = new Map<string, LockEntry>();
  for (const lock of locks) {
    if (permissionOf(lock) !== undefined && permissionOf(lock) !== "locked") continue;
    const path = pathOfShare(index, lock);
    if (path === undefined) continue;
    const entry = out.get(path) ?? { org: false, users: [] };
    if (isOrg(lock)) entry.org = true;
    else {
      const user = principalIdOf(lock);
      if (user && !entry.users.includes(user)) entry.users.push(user);
    }
    out.set(path, entry);
  }
  return out;
}

// The members each path is hidden from by a deny of their own (the team's
// denies make a path private instead).
export function directUserDenies(index: PathIndex, denies: readonly ShareLike[]): Map<string, LockEntry> {
  const out = new Map<string, LockEntry>();
  for (const d of denies) {
    if (isOrg(d) || permissionOf(d) !== "denied") continue;
    const user = principalIdOf(d);
    const path = pathOfShare(index, d);
    if (!user || path === undefined) continue;
    const entry = out.get(path) ?? { org: false, users: [] };
    if (!entry.users.includes(user)) entry.users.push(user);
    out.set(path, entry);
  }
  return out;
}

function* selfAndAncestors(path: string): Generator<string> {
  yield path;
  for (let cut = path.lastIndexOf("/"); cut > 0; cut = path.lastIndexOf("/", cut - 1)) yield path.slice(0, cut);
}

function* properAncestors(path: string): Generator<string> {
  for (let cut = path.lastIndexOf("/"); cut > 0; cut = path.lastIndexOf("/", cut - 1)) yield path.slice(0, cut);
}

// Who is capped at a path: the locks of the path and of every folder above.
export function lockEntryAt(direct: ReadonlyMap<string, LockEntry>, path: string): LockEntry | undefined {
  if (direct.size === 0) return undefined;
  let org = false;
  const users: string[] = [];
  for (const p of selfAndAncestors(path)) {
    const e = direct.get(p);
    if (!e) continue;
    org ||= e.org;
    for (const u of e.users) if (!users.includes(u)) users.push(u);
  }
  return org || users.length > 0 ? { org, users } : undefined;
}

// Per path of the tree (and per locked path): whether the whole team is
// capped there and which members are, counting the locks of every folder above.
export function lockedPrincipals(
  tree: ReadonlyArray<Pick<AccessRow, "kind" | "id" | "path">>,
  locks: readonly ShareLike[],
): Map<string, LockEntry> {
  const direct = directLocks(pathIndex(tree), locks);
  const out = new Map<string, LockEntry>();
  if (direct.size === 0) return out;
  const paths = new Set<string>(tree.map((r) => r.path));
  for (const p of direct.keys()) paths.add(p);
  for (const path of paths) {
    const entry = lockEntryAt(direct, path);
    if (entry) out.set(path, entry);
  }
  return out;
}

// The paths denied to the whole team.
export function privatePaths(index: PathIndex, denies: readonly ShareLike[]): Set<string> {
  const out = new Set<string>();
  for (const d of denies) {
    if (!isOrg(d) || permissionOf(d) !== "denied") continue;
    const path = pathOfShare(index, d);
    if (path !== undefined) out.add(path);
  }
  return out;
}

// The nearest proper ancestor that is private, or null.
export function privateAncestor(privates: ReadonlySet<string>, path: string): string | null {
  for (const p of properAncestors(path)) if (privates.has(p)) return p;
  return null;
}

// The nearest proper ancestor carrying a lock, of the team alone or of any.
export function lockedAncestor(direct: ReadonlyMap<string, LockEntry>, path: string, orgOnly: boolean): string | null {
  for (const p of properAncestors(path)) {
    const e = direct.get(p);
    if (e && (e.org || (!orgOnly && e.users.length > 0))) return p;
  }
  return null;
}

const orgShare = (shares: readonly ShareLike[], permission: string) =>
  shares.find((s) => isOrg(s) && permissionOf(s) === permission);

export function vaultDefaultMode(vaultShares: readonly ShareLike[]): AccessMode {
  if (orgShare(vaultShares, "edit")) return "open";
  if (orgShare(vaultShares, "view")) return "readonly";
  return "private";
}

export interface ItemAccess {
  mode: AccessMode;
  // the nearest folder above with a team lock, when the item has no lock of its own
  managedBy: string | null;
  // the nearest folder above denied to the team
  privateBy: string | null;
  privateByDefault: boolean;
  // the item's own team deny
  ownDeny: boolean;
}

export function itemAccess(args: {
  path: string;
  shares: readonly ShareLike[];
  direct: ReadonlyMap<string, LockEntry>;
  privates: ReadonlySet<string>;
  vaultDefault: AccessMode;
}): ItemAccess {
  const { path, shares, direct, privates, vaultDefault } = args;
  const privateBy = privateAncestor(privates, path);
  const orgLockAbove = lockedAncestor(direct, path, true);
  const ownLock = orgShare(shares, "locked") !== undefined;
  const ownDeny = orgShare(shares, "denied") !== undefined;
  let mode: AccessMode;
  let byDefault = false;
  if (ownDeny || privateBy) mode = "private";
  else if (ownLock || orgLockAbove || orgShare(shares, "view")) mode = "readonly";
  else if (orgShare(shares, "edit")) mode = "open";
  else {
    mode = vaultDefault;
    byDefault = true;
  }
  return {
    mode,
    managedBy: orgLockAbove && !ownLock ? orgLockAbove : null,
    privateBy,
    privateByDefault: byDefault && mode === "private",
    ownDeny,
  };
}

// One call of a change, in order. A removal carries the record it removes,
// so a failed change can put it back.
export type AccessStep =
  | { op: "removeLock"; shareId: string; was: ShareLike }
  | { op: "revokeShare"; shareId: string; was: ShareLike }
  | {
      op: "createShare";
      share: { resourceType: ResourceType; resourceId: string; principalType?: "org"; principalId?: string; permission: "edit" | "view" | "denied" };
    }
  | { op: "createLock"; kind: AccessKind; id: string; userId: string | null };

const removal = (s: ShareLike): AccessStep =>
  permissionOf(s) === "locked"
    ? { op: "removeLock", shareId: s.id as string, was: s }
    : { op: "revokeShare", shareId: s.id as string, was: s };

// The new record first, then what the new set no longer holds: a failure
// part way never leaves the item with fewer limits than it had. A record
// already there is kept rather than made again.
function createThenRemove(held: readonly ShareLike[], created: AccessStep | null): AccessStep[] {
  const keep = created ? held.find((s) => sameRecord(s, created)) : undefined;
  const steps: AccessStep[] = created && !keep ? [created] : [];
  for (const s of held) if (s !== keep) steps.push(removal(s));
  return steps;
}

function sameRecord(s: ShareLike, step: AccessStep): boolean {
  if (step.op === "createLock") {
    return permissionOf(s) === "locked" && (step.userId === null ? isOrg(s) : !isOrg(s) && principalIdOf(s) === step.userId);
  }
  if (step.op !== "createShare") return false;
  const org = step.share.principalType === "org";
  return permissionOf(s) === step.share.permission && (org ? isOrg(s) : !isOrg(s) && principalIdOf(s) === step.share.principalId);
}

export function modeChangeSteps(
  item: { kind: AccessKind; id: string },
  shares: readonly ShareLike[],
  chosen: AccessMode,
  vaultDefault: AccessMode,
): AccessStep[] {
  const share = (permission: "edit" | "view" | "denied"): AccessStep => ({
    op: "createShare",
    share: { resourceType: item.kind, resourceId: item.id, principalType: "org", permission },
  });
  let created: AccessStep;
  if (chosen === "private") created = share("denied");
  else if (chosen === "open") created = share("edit");
  else if (vaultDefault === "private") created = share("view");
  else created = { op: "createLock", kind: item.kind, id: item.id, userId: null };
  return createThenRemove(shares.filter(isOrg), created);
}

export function vaultDefaultSteps(orgId: string, vaultShares: readonly ShareLike[], chosen: AccessMode): AccessStep[] {
  if (chosen === vaultDefaultMode(vaultShares)) return [];
  const held = vaultShares.filter((s) => isOrg(s) && (permissionOf(s) === "edit" || permissionOf(s) === "view"));
  const created: AccessStep | null =
    chosen === "private"
      ? null
      : {
          op: "createShare",
          share: { resourceType: "vault", resourceId: orgId, principalType: "org", permission: chosen === "open" ? "edit" : "view" },
        };
  return createThenRemove(held, created);
}

export type MemberChoice = "default" | "view" | "edit" | "none";

const memberShares = (shares: readonly ShareLike[], userId: string) =>
  shares.filter((s) => principalTypeOf(s) === "user" && principalIdOf(s) === userId);

export function memberChoice(shares: readonly ShareLike[], userId: string): MemberChoice {
  const mine = memberShares(shares, userId);
  const has = (p: string) => mine.some((s) => permissionOf(s) === p);
  if (has("denied")) return "none";
  if (has("locked")) return "view";
  if (has("edit")) return "edit";
  if (has("view")) return "view";
  return "default";
}

// Member shares go out without a principal type, which reads as "user".
export function memberChoiceSteps(
  item: { kind: AccessKind; id: string },
  shares: readonly ShareLike[],
  userId: string,
  choice: MemberChoice,
): AccessStep[] {
  const share = (permission: "edit" | "denied"): AccessStep => ({
    op: "createShare",
    share: { resourceType: item.kind, resourceId: item.id, principalId: userId, permission },
  });
  let created: AccessStep | null = null;
  if (choice === "none") created = share("denied");
  else if (choice === "edit") created = share("edit");
  else if (choice === "view") created = { op: "createLock", kind: item.kind, id: item.id, userId };
  return createThenRemove(memberShares(shares, userId), created);
}

export interface ChoiceOption {
  value: MemberChoice;
  label: string;
  hint: string;
}

const CHOICES: readonly ChoiceOption[] = [
  { value: "default", label: "Default", hint: "Whatever this item's mode gives them" },
  { value: "view", label: "Can view", hint: "Read-only" },
  { value: "edit", label: "Can edit", hint: "Read & write" },
  { value: "none", label: "Private", hint: "Hidden from this person" },
];

export function choiceOptions(readOnly: boolean): ChoiceOption[] {
  return readOnly ? CHOICES.filter((c) => c.value === "default" || c.value === "none") : [...CHOICES];
}

export interface ResolvedAccess {
  userId: string;
  role?: string;
  permission?: string;
  denied?: boolean;
  capped?: boolean;
}

// A member's status line; the first match wins.
export function memberStatusLine(member: ResolvedAccess, choice: MemberChoice, isMe: boolean): string {
  if (choice === "none" || member.denied) return isMe ? "Private · hidden from you too" : "Private · hidden from them";
  if (member.permission === "none") return "No access";
  if (member.capped) return "Read-only · locked";
  if (member.role === "owner") return "Owner · full access";
  if (member.role === "admin") return "Admin · full access";
  if (choice === "edit") return "Shared · can edit";
  if (choice === "view") return "Read-only · locked";
  if (member.permission === "view") return "Inherited · read-only";
  return "Open · can edit";
}

export type LevelClass = "can" | "view" | "no";

// The current user's level as the AI tool and the user's own row show it;
// a user missing from the resolved list counts as "edit".
export function myPermission(members: readonly ResolvedAccess[], myId: string | null): string {
  return members.find((m) => m.userId === myId)?.permission ?? "edit";
}

const levelClass = (permission: string): LevelClass => (permission === "edit" ? "can" : permission === "view" ? "view" : "no");

export function aiLevel(permission: string): { text: string; cls: LevelClass } {
  const cls = levelClass(permission);
  return { text: cls === "can" ? "Reads & edits" : cls === "view" ? "Reads · can't edit" : "No access", cls };
}

export function ownLevel(permission: string): { text: string; cls: LevelClass } {
  const cls = levelClass(permission);
  return { text: cls === "can" ? "Full access" : cls === "view" ? "Can view" : "No access", cls };
}

export type RowBadge = { cls: "priv" | "ro" | "open"; icon: "shield" | "lock" | "open"; text: string };

// The badge at the right of a row. A row hidden from some members is not
// "Shared", whatever the vault's default.
export function rowBadge(isPrivate: boolean, capped: LockEntry | undefined, vaultDefault: AccessMode, hidden?: LockEntry): RowBadge {
  if (isPrivate) return { cls: "priv", icon: "shield", text: "Private" };
  if (hidden && hidden.users.length > 0) return { cls: "priv", icon: "shield", text: "Restricted" };
  if (capped) return { cls: "ro", icon: "lock", text: capped.org ? "Read-only" : "Restricted" };
  if (vaultDefault === "private") return { cls: "priv", icon: "shield", text: "Private" };
  if (vaultDefault === "readonly") return { cls: "open", icon: "lock", text: "Read-only" };
  return { cls: "open", icon: "open", text: "Shared" };
}
