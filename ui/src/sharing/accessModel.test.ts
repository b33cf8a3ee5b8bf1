import { describe, expect, it } from "vitest";
import {
  accessRowsFromLocal,
  accessRowsFromTree,
  sortAccessRows,
  type AccessRow,
} from "./accessRows";
import {
  aiLevel,
  choiceOptions,
  directLocks,
  itemAccess,
  lockedPrincipals,
  memberChoice,
  memberChoiceSteps,
  memberStatusLine,
  modeChangeSteps,
  myPermission,
  pathIndex,
  privatePaths,
  rowBadge,
  directUserDenies,
  lockEntryAt,
  pathIndexOf,
  vaultDefaultMode,
  vaultDefaultSteps,
  type AccessMode,
  type MemberChoice,
  type ResolvedAccess,
} from "./accessModel";

const folder = (id: string, path: string, hasChildren: boolean | null = true): AccessRow => ({ kind: "folder", id, path, hasChildren });
const note = (id: string, path: string): AccessRow => ({ kind: "file", id, path, hasChildren: false });
const share = (fields: Record<string, unknown>) => ({ id: `s-${Math.random().toString(36).slice(2)}`, ...fields });
const orgShare = (resourceType: string, resourceId: string, permission: string) =>
  share({ resourceType, resourceId, principalType: "org", principalId: "", permission });
const userShare = (resourceType: string, resourceId: string, principalId: string, permission: string) =>
  share({ resourceType, resourceId, principalType: "user", principalId, permission });

describe("access rows", () => {
  it("from the access tree: a folder has children when any path lies under it, notes keep their paths", () => {
    const rows = accessRowsFromTree({
      folders: [
        { id: "f1", path: "Docs" },
        { id: "f2", path: "Docs/Empty" },
        { id: "f3", path: "Doc" },
      ],
      notes: [{ id: "n1", relPath: "Docs/a.md" }],
    });
    expect(rows).toEqual([folder("f1", "Docs", true), folder("f2", "Docs/Empty", false), folder("f3", "Doc", false), note("n1", "Docs/a.md")]);
  });

  it("from the local tree: registered notes and folders with ids; unloaded folders are undetermined", () => {
    const node = (path: string, isDir: boolean, children: unknown[] | null = null, childrenLoaded = true) => ({
      id: path, name: path.split("/").pop()!, path, isDir, children, childrenLoaded, modified: 0,
    });
    const tree = node("", true, [
      node("A", true, [node("A/x.md", false), node("A/loose.md", false), node("A/Sub", true, [], true)]),
      node("Later", true, null, false),
      node("Unsynced", true, [node("Unsynced/y.md", false)]),
    ]) as never;
    const registry = {
      getFolderId: (p: string) => ({ A: "fa", "A/Sub": "fs", Later: "fl" })[p] ?? null,
      getMapping: (p: string) => (p === "A/x.md" || p === "Unsynced/y.md" ? { docId: `d-${p}`, vaultId: "v" } : null),
    };
    expect(accessRowsFromLocal(tree, registry)).toEqual([
      folder("fa", "A", true),
      note("d-A/x.md", "A/x.md"),
      folder("fs", "A/Sub", false),
      folder("fl", "Later", null),
      note("d-Unsynced/y.md", "Unsynced/y.md"),
    ]);
  });

  it("sorts folders before notes per level, by name, hides rows under collapsed folders", () => {
    const rows = [
      note("n1", "b.md"),
      folder("f2", "Zed"),
      folder("f1", "alpha"),
      note("n2", "alpha/z.md"),
      folder("f3", "alpha/beta"),
      note("n3", "alpha/beta/c.md"),
      note("n4", "Apple.MD"),
      folder("f4", "Zed/q", false),
    ];
    expect(sortAccessRows(rows, new Set()).map((r) => r.path)).toEqual(["alpha", "Zed", "Apple.MD", "b.md"]);
    const open = sortAccessRows(rows, new Set(["alpha", "alpha/beta"]));
    expect(open.map((r) => [r.path, r.depth, r.name])).toEqual([
      ["alpha", 0, "alpha"],
      ["alpha/beta", 1, "beta"],
      ["alpha/beta/c.md", 2, "c"],
      ["alpha/z.md", 1, "z"],
      ["Zed", 0, "Zed"],
      ["Apple.MD", 0, "Apple"],
      ["b.md", 0, "b"],
    ]);
    const byPath = new Map(sortAccessRows(rows, new Set(["Zed"])).map((r) => [r.path, r]));
    expect([byPath.get("Zed")!.expandable, byPath.get("Zed/q")!.expandable, byPath.get("b.md")!.expandable]).toEqual([true, false, false]);
    expect(byPath.get("Zed")!.key).toBe("folder:f2");
  });
});

describe("locks and denies over the rows", () => {
  const rows = [folder("fa", "a"), folder("fb", "a/b"), note("dn", "a/b/n.md"), folder("fab", "ab"), note("dx", "ab/x.md")];

  it("lockedPrincipals: the team and the members capped on each path, through every folder above", () => {
    const result = lockedPrincipals(rows, [
      orgShare("folder", "fb", "locked"),
      userShare("folder", "fa", "ana", "locked"),
      userShare("file", "dn", "bo", "locked"),
      userShare("file", "dn", "ana", "locked"),
      orgShare("folder", "unknown", "locked"),
    ]);
    expect(Object.fromEntries(result)).toEqual({
      a: { org: false, users: ["ana"] },
      "a/b": { org: true, users: ["ana"] },
      "a/b/n.md": { org: true, users: ["bo", "ana"] },
    });
    expect(lockedPrincipals(rows, []).size).toBe(0);
  });

  it("private paths: team denies only, found through the rows or else the local tree's ids", () => {
    const local = [folder("hidden", "Secret")];
    const privates = privatePaths(pathIndex(rows, local), [
      orgShare("folder", "fb", "denied"),
      orgShare("folder", "hidden", "denied"),
      userShare("file", "dx", "ana", "denied"),
      orgShare("folder", "fa", "locked"),
    ]);
    expect([...privates].sort()).toEqual(["Secret", "a/b"]);
  });

  const modeCases: Array<[string, { path: string; shares: Record<string, unknown>[]; locks?: Record<string, unknown>[]; denies?: Record<string, unknown>[]; vault?: AccessMode }, Partial<ReturnType<typeof itemAccess>>]> = [
    ["its own team deny", { path: "a/b", shares: [orgShare("folder", "fb", "denied"), orgShare("folder", "fb", "edit")] }, { mode: "private", ownDeny: true, privateBy: null }],
    ["a denied folder above", { path: "a/b/n.md", shares: [orgShare("file", "dn", "edit")], denies: [orgShare("folder", "fa", "denied")] }, { mode: "private", privateBy: "a", ownDeny: false }],
    ["its own team lock", { path: "a/b", shares: [orgShare("folder", "fb", "locked"), orgShare("folder", "fb", "edit")] }, { mode: "readonly", managedBy: null }],
    ["a team lock above", { path: "a/b/n.md", shares: [orgShare("file", "dn", "edit")], locks: [orgShare("folder", "fa", "locked")] }, { mode: "readonly", managedBy: "a" }],
    ["a member's lock above manages nothing", { path: "a/b/n.md", shares: [], locks: [userShare("folder", "fa", "ana", "locked")], vault: "open" }, { mode: "open", managedBy: null }],
    ["a team view share", { path: "a", shares: [orgShare("folder", "fa", "view")], vault: "open" }, { mode: "readonly" }],
    ["a team edit share", { path: "a", shares: [orgShare("folder", "fa", "edit")], vault: "private" }, { mode: "open", privateByDefault: false }],
    ["nothing: the vault default, private", { path: "a", shares: [userShare("folder", "fa", "ana", "edit")], vault: "private" }, { mode: "private", privateByDefault: true }],
    ["nothing: the vault default, read-only", { path: "a", shares: [], vault: "readonly" }, { mode: "readonly", privateByDefault: false }],
  ];
  it.each(modeCases)("mode from %s", (_, c, expected) => {
    const index = pathIndex(rows);
    const got = itemAccess({
      path: c.path,
      shares: c.shares,
      direct: directLocks(index, c.locks ?? []),
      privates: privatePaths(index, c.denies ?? []),
      vaultDefault: c.vault ?? "open",
    });
    expect(got).toMatchObject(expected);
  });

  it.each<[string, Record<string, unknown>[], AccessMode]>([
    ["a team edit share", [orgShare("vault", "org", "edit")], "open"],
    ["a team view share", [orgShare("vault", "org", "view")], "readonly"],
    ["a member's edit share only", [userShare("vault", "org", "ana", "edit")], "private"],
    ["none", [], "private"],
  ])("vault default from %s", (_, shares, mode) => {
    expect(vaultDefaultMode(shares)).toBe(mode);
  });
});

describe("changes", () => {
  const item = { kind: "folder" as const, id: "f1" };
  const lock = { ...orgShare("folder", "f1", "locked"), id: "lock" };
  const edit = { ...orgShare("folder", "f1", "edit"), id: "edit" };
  const mine = { ...userShare("folder", "f1", "ana", "edit"), id: "ana-edit" };

  const gone = (s: Record<string, unknown>) =>
    s.permission === "locked" ? { op: "removeLock", shareId: s.id, was: s } : { op: "revokeShare", shareId: s.id, was: s };
  const teamShare = (resourceType: string, resourceId: string, permission: string) =>
    ({ op: "createShare", share: { resourceType, resourceId, principalType: "org", permission } });

  // The new record comes first, so a failure part way never leaves the item
  // with fewer limits than it had.
  it.each<[string, AccessMode, AccessMode, unknown[]]>([
    ["read-only under a private default is a team view share", "readonly", "private",
      [teamShare("folder", "f1", "view"), gone(lock), gone(edit)]],
    ["read-only under a shared default is the team lock already there", "readonly", "open", [gone(edit)]],
    ["private is a team deny", "private", "open", [teamShare("folder", "f1", "denied"), gone(lock), gone(edit)]],
    ["shared is a team edit share", "open", "readonly", [gone(lock)]],
  ])("item mode: %s, made before the old go; a record already there stays; members' shares stay", (_, chosen, vaultDefault, steps) => {
    expect(modeChangeSteps(item, [lock, edit, mine], chosen, vaultDefault)).toEqual(steps);
  });

  it("read-only under a shared default makes a team lock first", () => {
    expect(modeChangeSteps(item, [edit], "readonly", "open")).toEqual([{ op: "createLock", kind: "folder", id: "f1", userId: null }, gone(edit)]);
  });

  const vEdit = { ...orgShare("vault", "org1", "edit"), id: "v-edit" };
  const vView = { ...orgShare("vault", "org1", "view"), id: "v-view" };
  it.each<[string, Record<string, unknown>[], AccessMode, unknown[]]>([
    ["shared to read-only", [vEdit], "readonly", [teamShare("vault", "org1", "view"), gone(vEdit)]],
    ["read-only to private", [vView], "private", [gone(vView)]],
    ["private to shared", [], "open", [teamShare("vault", "org1", "edit")]],
    ["the same choice", [vEdit], "open", []],
  ])("vault default: %s", (_, shares, chosen, steps) => {
    expect(vaultDefaultSteps("org1", shares, chosen)).toEqual(steps);
  });

  it.each<[string, Record<string, unknown>[], MemberChoice]>([
    ["a deny", [userShare("file", "n", "ana", "denied"), userShare("file", "n", "ana", "edit")], "none"],
    ["a lock", [userShare("file", "n", "ana", "locked"), userShare("file", "n", "ana", "edit")], "view"],
    ["an edit share", [userShare("file", "n", "ana", "edit")], "edit"],
    ["a view share", [userShare("file", "n", "ana", "view")], "view"],
    ["only another member's and the team's shares", [userShare("file", "n", "bo", "denied"), orgShare("file", "n", "locked")], "default"],
    ["a share without a principal type", [share({ principalId: "ana", permission: "denied" })], "none"],
  ])("member choice from %s", (_, shares, choice) => {
    expect(memberChoice(shares, "ana")).toBe(choice);
  });

  const anaLock = { ...userShare("file", "n", "ana", "locked"), id: "ana-lock" };
  const anaEdit = { ...userShare("file", "n", "ana", "edit"), id: "ana-edit" };
  it.each<[MemberChoice, unknown[]]>([
    ["view", [gone(anaEdit)]],
    ["default", [gone(anaLock), gone(anaEdit)]],
    ["edit", [gone(anaLock)]],
    ["none", [{ op: "createShare", share: { resourceType: "file", resourceId: "n", principalId: "ana", permission: "denied" } }, gone(anaLock), gone(anaEdit)]],
  ])("member choice %s: the new share first, without a principal type, then that member's others go", (choice, steps) => {
    const shares = [
      anaLock,
      anaEdit,
      { ...userShare("file", "n", "bo", "edit"), id: "bo-edit" },
      { ...orgShare("file", "n", "view"), id: "team" },
    ];
    expect(memberChoiceSteps({ kind: "file", id: "n" }, shares, "ana", choice)).toEqual(steps);
  });

  it("choices: four, or Default and Private for a read-only item", () => {
    expect(choiceOptions(false).map((c) => [c.label, c.hint])).toEqual([
      ["Default", "Whatever this item's mode gives them"],
      ["Can view", "Read-only"],
      ["Can edit", "Read & write"],
      ["Private", "Hidden from this person"],
    ]);
    expect(choiceOptions(true).map((c) => c.value)).toEqual(["default", "none"]);
  });
});

describe("who can access", () => {
  const m = (fields: Partial<ResolvedAccess>): ResolvedAccess => ({ userId: "ana", role: "member", permission: "edit", denied: false, capped: false, ...fields });
  it.each<[string, ResolvedAccess, MemberChoice, boolean, string]>([
    ["private choice, me", m({ role: "owner" }), "none", true, "Private · hidden from you too"],
    ["denied by the server", m({ denied: true, permission: "none", role: "admin" }), "default", false, "Private · hidden from them"],
    ["no access", m({ permission: "none", capped: true }), "default", false, "No access"],
    ["capped beats owner", m({ capped: true, role: "owner", permission: "view" }), "edit", false, "Read-only · locked"],
    ["owner", m({ role: "owner" }), "edit", false, "Owner · full access"],
    ["admin", m({ role: "admin" }), "default", false, "Admin · full access"],
    ["edit choice", m({}), "edit", false, "Shared · can edit"],
    ["view choice", m({ permission: "view" }), "view", false, "Read-only · locked"],
    ["view inherited", m({ permission: "view" }), "default", false, "Inherited · read-only"],
    ["anything else", m({}), "default", false, "Open · can edit"],
  ])("status line: %s", (_, member, choice, isMe, line) => {
    expect(memberStatusLine(member, choice, isMe)).toBe(line);
  });

  it("the AI row takes my resolved level, edit when I am not listed", () => {
    const members = [m({ userId: "me", permission: "view" })];
    expect(aiLevel(myPermission(members, "me"))).toEqual({ text: "Reads · can't edit", cls: "view" });
    expect(aiLevel(myPermission(members, "someone"))).toEqual({ text: "Reads & edits", cls: "can" });
    expect(aiLevel("none")).toEqual({ text: "No access", cls: "no" });
  });

  it.each<[boolean, { org: boolean; users: string[] } | undefined, AccessMode, string, string]>([
    [true, { org: true, users: [] }, "open", "priv", "Private"],
    [false, { org: true, users: [] }, "private", "ro", "Read-only"],
    [false, { org: false, users: ["ana"] }, "open", "ro", "Restricted"],
    [false, undefined, "private", "priv", "Private"],
    [false, undefined, "readonly", "open", "Read-only"],
    [false, undefined, "open", "open", "Shared"],
  ])("badge: private %s, capped %j, default %s → %s %s", (isPrivate, capped, def, cls, text) => {
    expect(rowBadge(isPrivate, capped, def)).toMatchObject({ cls, text });
  });

  // Bob set to Private on "plans" by a deny of his own: the owner's row no longer reads "Shared".
  it("a row hidden from a member by his own deny, or under a folder that is, reads Restricted", () => {
    const rows = [
      { kind: "folder" as const, id: "f1", path: "plans" },
      { kind: "file" as const, id: "n1", path: "plans/q1.md" },
      { kind: "file" as const, id: "n2", path: "readme.md" },
    ];
    const denies = [
      { resourceType: "folder", resourceId: "f1", principalType: "user", principalId: "bob", permission: "denied" },
      { resourceType: "file", resourceId: "n2", principalType: "org", principalId: "", permission: "denied" },
    ];
    const hidden = directUserDenies(pathIndexOf([rows], denies), denies);
    expect([...hidden]).toEqual([["plans", { org: false, users: ["bob"] }]]);
    const badge = (path: string) => rowBadge(false, undefined, "open", lockEntryAt(hidden, path)).text;
    expect(["plans", "plans/q1.md", "readme.md"].map(badge)).toEqual(["Restricted", "Restricted", "Shared"]);
    expect(rowBadge(true, undefined, "open", lockEntryAt(hidden, "plans")).text).toBe("Private");
  });
});
