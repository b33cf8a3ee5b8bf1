import { describe, expect, it } from "vitest";
import { capsEditing, effectiveLockScope, lockedByLabel, lockLevelOfNote, lockScopes, treeLockAt, treeLocks, type LockRecord } from "./lockLevels";

// a/ (folder fa) › a/b/ (fb) › a/b/n.md (doc dn); ab/ (fab) › ab/x.md (dx)
const folders: Record<string, string> = { a: "fa", "a/b": "fb", ab: "fab" };
const docs: Record<string, string> = { "a/b/n.md": "dn", "ab/x.md": "dx" };
const registry = {
  getFolderId: (p: string) => folders[p] ?? null,
  getMapping: (p: string) => (docs[p] ? { docId: docs[p]!, vaultId: "v" } : null),
};
const nodes = [
  { path: "a", isDir: true },
  { path: "a/b", isDir: true },
  { path: "a/b/n.md", isDir: false },
  { path: "ab", isDir: true },
  { path: "ab/x.md", isDir: false },
];
const org = (resourceId: string): LockRecord => ({ id: `o-${resourceId}`, resourceId, principalType: "org", principalId: "", permission: "locked" });
const user = (resourceId: string, who: string): LockRecord => ({ id: `u-${resourceId}-${who}`, resourceId, principalType: "user", principalId: who, permission: "locked" });

describe("lock scopes", () => {
  it.each<[string, LockRecord[], string, string | null]>([
    ["a team lock on the top folder beats my lock two levels below", [org("fa"), user("dn", "me")], "a/b/n.md", "all"],
    ["my lock alone", [user("dn", "me")], "a/b/n.md", "you"],
    ["another member's lock alone", [user("fb", "ana")], "a/b/n.md", "member"],
    ["my lock beats another member's on the way down", [user("fa", "ana"), user("fb", "me")], "a/b/n.md", "you"],
    ["a lock on an id outside the tree", [org("elsewhere")], "a/b/n.md", null],
    ["a folder's lock does not reach a sibling that shares its prefix", [org("fa")], "ab/x.md", null],
    ["a record without a principal type is a member's", [{ id: "l", resourceId: "fa", principalId: "me", permission: "locked" }], "a/b/n.md", "you"],
    ["snake_case fields", [{ id: "l", resource_id: "fb", principal_type: "org", permission: "locked" }], "a/b/n.md", "all"],
    ["a deny is no lock", [{ ...org("fa"), permission: "denied" }], "a/b/n.md", null],
  ])("%s", (_, locks, path, scope) => {
    expect(effectiveLockScope(lockScopes(locks, nodes, registry, "me"), path)).toBe(scope);
    // the editor's lookup by the note's ancestors agrees with the tree's
    expect(lockLevelOfNote(locks, path, registry, "me")).toBe(scope);
  });

  it("no tree or no lock gives no scopes", () => {
    expect(lockScopes([], nodes, registry, "me").size).toBe(0);
    expect(lockScopes([org("fa")], [], registry, "me").size).toBe(0);
  });

  it.each([
    ["all", true],
    ["you", true],
    ["member", false],
    [null, false],
  ] as const)("a %s lock keeps the editor read-only: %s", (scope, ro) => {
    expect(capsEditing(scope)).toBe(ro);
  });
});

describe("a tree row's lock", () => {
  const by = (rec: LockRecord, who: string): LockRecord => ({ ...rec, createdBy: who });
  it.each<[string, LockRecord[], string, unknown]>([
    ["its own lock", [by(user("dn", "me"), "me")], "a/b/n.md", { level: "you", by: "me", inherited: false }],
    ["a teammate's lock on a folder above", [by(org("fa"), "bob")], "a/b/n.md", { level: "all", by: "bob", inherited: true }],
    ["the stronger of its own and an inherited one", [by(user("dn", "me"), "me"), by(org("fb"), "bob")], "a/b/n.md", { level: "all", by: "bob", inherited: true }],
    ["on a tie, the nearest", [by(user("fa", "ana"), "bob"), by(user("fb", "ana"), "cy")], "a/b/n.md", { level: "member", by: "cy", inherited: true }],
    ["a sibling folder sharing the prefix is not above", [by(org("fa"), "bob")], "ab/x.md", null],
    ["a record without its creator", [org("fa")], "a", { level: "all", by: null, inherited: false }],
  ])("%s", (_, locks, path, want) => {
    expect(treeLockAt(treeLocks(locks, nodes, registry, "me"), path)).toEqual(want);
  });

  it.each<[string | null, string]>([
    ["bob", "Locked by Bob"],
    ["me", "Locked by you"],
    ["gone", "Locked by a teammate"],
    [null, "Locked"],
  ])("placed by %s reads %s", (who, label) => {
    const names: Record<string, string> = { bob: "Bob" };
    expect(lockedByLabel({ level: "all", by: who }, "me", (id) => names[id] ?? null)).toBe(label);
  });
});
