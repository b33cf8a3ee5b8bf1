// @vitest-environment node
import { describe, expect, it } from "vitest";
import { planInbound, type InboundInputs, type InboundPlan, type PlannedTrash } from "./plan";
import { applySafetyLimits, deletionLimit, moveLimit, revocationLimit } from "./limits";

type Paths = Record<string, string>;

function inputs(over: {
  server?: Paths;
  baseline?: Paths;
  local?: Paths;
  tombstones?: string[] | null;
  serverFolders?: string[];
  localFolders?: string[];
  folderTombstones?: string[] | null;
  localFolderIds?: Paths;
  serverFolderPaths?: Paths;
}): InboundInputs {
  const map = (p: Paths = {}) => new Map(Object.entries(p));
  const set = (s: string[] | null | undefined) => (s == null ? null : new Set(s));
  return {
    server: map(over.server),
    baseline: map(over.baseline),
    local: map(over.local),
    tombstones: over.tombstones === undefined ? new Set() : set(over.tombstones),
    serverFolders: new Set(over.serverFolders ?? []),
    localFolders: new Set(over.localFolders ?? []),
    folderTombstones: over.folderTombstones === undefined ? null : set(over.folderTombstones),
    localFolderIds: map(over.localFolderIds),
    serverFolderPaths: map(over.serverFolderPaths),
  };
}

// n documents d0..d(n-1) at n/i.md, the same in the baseline, locally and on the server.
function steady(n: number): { server: Paths; baseline: Paths; local: Paths } {
  const paths: Paths = {};
  for (let i = 0; i < n; i++) paths[`d${i}`] = `n/${i}.md`;
  return { server: { ...paths }, baseline: { ...paths }, local: { ...paths } };
}

describe("the limits", () => {
  it.each([
    [10, 5, 20, 20],
    [200, 40, 100, 60],
    [0, 5, 20, 20],
    [101, 21, 51, 31], // rounded up
  ])("with a baseline of %i: %i deletions, %i access removals, %i moves", (n, del, rev, mov) => {
    expect([deletionLimit(n), revocationLimit(n), moveLimit(n)]).toEqual([del, rev, mov]);
  });

  const trashOf = (count: number, reason: PlannedTrash["reason"]) =>
    Array.from({ length: count }, (_, i): PlannedTrash => ({ docId: `${reason}${i}`, path: `${reason}/${i}.md`, reason }));
  const planWith = (deleted: number, revoked: number, moves: number): InboundPlan => ({
    createFolders: [],
    removeFolders: [],
    renames: Array.from({ length: moves }, (_, i) => ({ docId: `m${i}`, from: `old/${i}.md`, to: `new/${i}.md` })),
    trash: [...trashOf(deleted, "deleted"), ...trashOf(revoked, "revoked")],
    suppress: new Set(["kept.md"]),
    forget: [],
    rejected: [],
  });

  it.each([
    // n, kind, the limit: that many pass, one more refuses them all
    [10, "deleted", 5, "deletions"],
    [10, "revoked", 20, "access removals"],
    [10, "moves", 20, "moves"],
    [200, "deleted", 40, "deletions"],
    [200, "revoked", 100, "access removals"],
    [200, "moves", 60, "moves"],
    [0, "deleted", 5, "deletions"],
    [0, "revoked", 20, "access removals"],
    [0, "moves", 20, "moves"],
  ] as const)("baseline %i: %s up to %i pass, one more is refused whole", (n, kind, limit, word) => {
    const counts = (c: number) => [kind === "deleted" ? c : 1, kind === "revoked" ? c : 1, kind === "moves" ? c : 1] as const;

    const atLimit = planWith(...counts(limit));
    applySafetyLimits(atLimit, n);
    expect(atLimit.rejected).toEqual([]);

    const over = planWith(...counts(limit + 1));
    applySafetyLimits(over, n);
    const reason = `refused: ${limit + 1} ${word} in one pass exceeds the ${limit} safety limit`;
    expect(over.rejected).toHaveLength(limit + 1);
    expect(new Set(over.rejected.map((r) => r.reason))).toEqual(new Set([reason]));
    expect(new Set(over.rejected.map((r) => r.kind))).toEqual(new Set([kind === "moves" ? "rename" : "trash"]));
    // the other kinds are untouched, and nothing leaves suppress
    if (kind === "moves") expect([over.renames.length, over.trash.length]).toEqual([0, 2]);
    else expect([over.renames.length, over.trash.map((t) => t.reason)]).toEqual([1, [kind === "deleted" ? "revoked" : "deleted"]]);
    expect(over.suppress).toEqual(new Set(["kept.md"]));
  });

  it("a rejected move names its new path; a rejected trash entry its local path", () => {
    const plan = planWith(6, 0, 21);
    applySafetyLimits(plan, 10);
    expect(plan.rejected[0]).toEqual({
      kind: "trash",
      path: "deleted/0.md",
      docId: "deleted0",
      reason: "refused: 6 deletions in one pass exceeds the 5 safety limit",
    });
    expect(plan.rejected.at(-1)).toEqual({
      kind: "rename",
      path: "new/20.md",
      docId: "m20",
      reason: "refused: 21 moves in one pass exceeds the 20 safety limit",
    });
  });

  it.each([
    [5, 5, 0],
    [6, 0, 6],
  ])("a baseline of 10 with %i deleted on the server: %i trashed, %i refused, all suppressed", (deleted, trashed, refused) => {
    const { server, baseline, local } = steady(10);
    const gone = Object.keys(server).slice(0, deleted);
    for (const id of gone) delete server[id];
    const plan = planInbound(inputs({ server, baseline, local, tombstones: gone }));
    expect(plan.trash).toHaveLength(trashed);
    expect(plan.rejected).toHaveLength(refused);
    expect([...plan.suppress].sort()).toEqual(gone.map((id) => local[id]).sort());
  });
});

describe("moves", () => {
  it.each([
    // name, baseline, server, local, expected rename
    ["moved on the server only", "a.md", "b.md", "a.md", { from: "a.md", to: "b.md" }],
    ["moved on both sides: the server wins", "a.md", "s.md", "l.md", { from: "l.md", to: "s.md" }],
    ["moved here only", "a.md", "a.md", "l.md", null],
    ["no baseline", undefined, "b.md", "a.md", null],
    ["no local copy", "a.md", "b.md", undefined, null],
    ["already where the server has it", "a.md", "b.md", "b.md", null],
  ])("%s", (_name, b, s, l, expected) => {
    const plan = planInbound(
      inputs({
        baseline: b ? { d: b } : {},
        server: { d: s },
        local: l ? { d: l } : {},
      }),
    );
    expect(plan.renames).toEqual(expected ? [{ docId: "d", ...expected }] : []);
    expect(plan.trash).toEqual([]);
  });

  it("keeps the old path of a planned or refused move out of registration", () => {
    // Registered again, the old path would become a second server note.
    const many = steady(10);
    for (let i = 0; i < 21; i++) {
      many.baseline[`m${i}`] = `old/${i}.md`;
      many.local[`m${i}`] = `old/${i}.md`;
      many.server[`m${i}`] = `new/${i}.md`;
    }
    many.server.u = "notes/.hidden.md";
    many.baseline.u = "u.md";
    many.local.u = "u.md";
    const plan = planInbound(inputs(many));
    expect(plan.renames).toEqual([]);
    expect(plan.rejected.map((r) => r.reason)).toContain("unsafe path from server");
    expect(plan.suppress).toEqual(new Set(["u.md", ...Array.from({ length: 21 }, (_, i) => `old/${i}.md`)]));
  });
});

describe("tombstones and access", () => {
  it.each([
    ["deleted, local copy present", ["d"], { d: "a.md" }, [{ docId: "d", path: "a.md", reason: "deleted" }], ["a.md"], []],
    ["deleted, local copy gone, another note at its path", ["d"], { other: "a.md" }, [], ["a.md"], []],
    ["deleted, local copy gone, nothing at its path", ["d"], { other: "b.md" }, [], [], ["d"]],
    ["no longer listed, a tombstone list sent", [], { d: "a.md" }, [{ docId: "d", path: "a.md", reason: "revoked" }], ["a.md"], []],
    ["no longer listed, no tombstone list", null, { d: "a.md" }, [], ["a.md"], []],
  ])("%s", (_name, tombstones, local, trash, suppress, forget) => {
    const plan = planInbound(inputs({ baseline: { d: "a.md" }, server: {}, local, tombstones }));
    expect(plan.trash).toEqual(trash);
    expect([...plan.suppress]).toEqual(suppress);
    expect(plan.forget).toEqual(forget);
    expect(plan.renames).toEqual([]);
  });

  it("a tombstone for a document that was never in the baseline or on the server plans nothing", () => {
    const plan = planInbound(inputs({ local: { d: "a.md" }, tombstones: ["d"] }));
    expect([plan.trash, [...plan.suppress]]).toEqual([[], []]);
  });
});

// 1025 characters, no segment over 255.
const LONG_NOTE = ["a".repeat(255), "b".repeat(255), "c".repeat(255), "d".repeat(252), "e.md"].join("/");

describe("unsafe paths", () => {
  it("rejects what may not land on disk and plans the rest", () => {
    const plan = planInbound(
      inputs({
        serverFolders: [".git/hooks", "ok", "node_modules"],
        baseline: { r1: "a.md", r2: "b.md", r3: "c.md", r4: "d.md", t1: "notes/a.pdf" },
        local: { r1: "a.md", r2: "b.md", r3: "c.md", r4: "d.md", t1: "notes/a.pdf" },
        server: { r1: "notes/.hidden.md", r2: "node_modules/x.md", r3: LONG_NOTE, r4: "notes/a.pdf" },
        tombstones: ["t1"],
        localFolders: ["..weird", "kept"],
        localFolderIds: { "..weird": "f1", kept: "f2" },
        folderTombstones: ["f1", "f2"],
      }),
    );
    expect(plan.createFolders).toEqual(["ok"]);
    expect(plan.removeFolders).toEqual(["kept"]);
    expect(plan.renames).toEqual([]);
    expect(plan.trash).toEqual([]);
    expect(plan.rejected.map((r) => [r.kind, r.path.slice(0, 20), r.docId, r.reason])).toEqual([
      ["folder", ".git/hooks", null, "unsafe folder path from server"],
      ["folder", "node_modules", null, "unsafe folder path from server"],
      ["folder", "..weird", null, "unsafe local folder path"],
      ["rename", "notes/.hidden.md", "r1", "unsafe path from server"],
      ["rename", "node_modules/x.md", "r2", "unsafe path from server"],
      ["rename", "a".repeat(20), "r3", "unsafe path from server"],
      ["rename", "notes/a.pdf", "r4", "unsafe path from server"],
      ["trash", "notes/a.pdf", "t1", "unsafe local path"],
    ]);
    expect(plan.rejected[5].path).toHaveLength(1025);
  });
});

describe("folders and order", () => {
  it("creates missing server folders shallowest first, keeping input order within a depth", () => {
    const plan = planInbound(inputs({ serverFolders: ["a/b/c", "z", "a", "a/b", "y", "here"], localFolders: ["here"] }));
    expect(plan.createFolders).toEqual(["z", "a", "y", "a/b", "a/b/c"]);
  });

  it.each([
    ["tombstoned, here, gone from the server", ["f"], ["x"], [], ["x"]],
    ["no folder tombstone list", null, ["x"], [], []],
    ["still listed by the server", ["f"], ["x"], ["x"], []],
    ["not on disk", ["f"], [], [], []],
  ])("removes a mapped folder when %s", (_name, folderTombstones, localFolders, serverFolders, removed) => {
    const plan = planInbound(inputs({ localFolderIds: { x: "f" }, folderTombstones, localFolders, serverFolders }));
    expect(plan.removeFolders).toEqual(removed);
  });

  it.each([
    ["moved on the server", { f: "Stack" }, ["Stack"], ["Shelf"]],
    ["at the same path", { f: "Shelf" }, ["Shelf"], []],
    ["not listed by the server", {}, [], []],
  ])("a mapped folder %s: the old one goes once its notes have moved", (_name, serverFolderPaths, serverFolders, removed) => {
    const plan = planInbound(inputs({ localFolderIds: { Shelf: "f" }, localFolders: ["Shelf"], serverFolders, serverFolderPaths }));
    expect(plan.removeFolders).toEqual(removed);
  });

  // Bob lost access to "plans": its notes leave as revoked, and the folder the server no longer lists goes after them.
  it.each([
    ["hidden from him", {}, [], [], ["plans/deep", "plans"]],
    ["still listed by the server", { f1: "plans", f2: "plans/deep" }, ["plans", "plans/deep"], [], []],
    ["deleted on the server (its tombstone removes it)", {}, [], ["f1", "f2"], ["plans/deep", "plans"]],
  ])("a folder of notes whose access was removed, %s", (_name, serverFolderPaths, serverFolders, folderTombstones, removed) => {
    const local = { q: "plans/q1.md", r: "plans/deep/r.md", o: "other/o.md" };
    const plan = planInbound(
      inputs({
        baseline: local,
        local,
        server: { o: "other/o.md" },
        localFolders: ["plans", "plans/deep", "other", "fresh"],
        // "fresh" was made here after the listing: no revoked note is in it
        localFolderIds: { plans: "f1", "plans/deep": "f2", other: "f3", fresh: "f4" },
        serverFolders: [...serverFolders, "other"],
        serverFolderPaths: { ...serverFolderPaths, f3: "other" },
        folderTombstones,
      }),
    );
    expect(plan.trash.map((t) => [t.path, t.reason])).toEqual([["plans/deep/r.md", "revoked"], ["plans/q1.md", "revoked"]]);
    expect(plan.removeFolders).toEqual(removed);
  });

  it("removes folders and trashes notes deepest first, keeping input order within a depth", () => {
    const local = { d1: "a.md", d2: "a/b/c.md", d3: "b.md", d4: "a/x.md", d5: "a/b/d.md" };
    const plan = planInbound(
      inputs({
        baseline: local,
        local,
        tombstones: Object.keys(local),
        localFolders: ["a", "a/b", "c", "a/b/c"],
        localFolderIds: { a: "1", "a/b": "2", c: "3", "a/b/c": "4" },
        folderTombstones: ["1", "2", "3", "4"],
      }),
    );
    expect(plan.removeFolders).toEqual(["a/b/c", "a/b", "a", "c"]);
    expect(plan.trash.map((t) => t.path)).toEqual(["a/b/c.md", "a/b/d.md", "a/x.md", "a.md", "b.md"]);
  });
});
