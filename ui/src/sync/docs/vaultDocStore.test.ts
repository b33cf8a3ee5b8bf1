// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { settle } from "../../bridge/memoryIo";
import { installFakeBridge } from "../../commands/testBridge";
import { fakeManifest, malformedUpdate, pathOf, serverEdit, serverText, storedDoc, storedText, storeKit, storeText } from "./storeTestKit";
import { DOC_OPEN_IN_EDITOR, MANIFEST_FLUSH_DELAY_MS, RECENT_DOCS_LIMIT, STORE_DESTROYED, VaultDocStore } from "./vaultDocStore";

afterEach(() => vi.restoreAllMocks());

const sv = (...bytes: number[]) => Uint8Array.from(bytes);

describe("updates for documents the store holds", () => {
  it("an update for the suppressed document is ignored", async () => {
    const k = storeKit({ [pathOf("d")]: "" });
    k.store.setSuppressedDoc("d");
    expect(k.store.suppressedDoc()).toBe("d");
    await k.store.applyUpdate("d", serverText("x"));
    expect([k.loads(), k.io.appends, k.io.writes.length, k.store.knownDocs()]).toEqual([0, 0, 0, []]);
  });

  it("an update for a resident document is stored, written after the egest delay and makes it most recently used", async () => {
    const k = storeKit({ [pathOf("a")]: "", [pathOf("b")]: "", [pathOf("c")]: "" }, { hotCap: 2 });
    const a = await k.store.promote("a", pathOf("a"));
    await k.store.promote("b", pathOf("b"));
    const appends = k.io.appends;
    await k.store.applyUpdate("a", serverText("hi"));
    expect(a.serialize()).toBe("hi");
    expect(k.io.appends).toBe(appends + 1);
    expect(await k.store.stateVector("a")).toEqual(Y.encodeStateVector(a.doc));
    await k.io.advance(299);
    expect(k.io.files.get(pathOf("a"))).toBe("");
    await k.io.advance(1);
    // the write under way (the digest is asynchronous) lands
    await a.flushEgest();
    expect(k.io.files.get(pathOf("a"))).toBe("hi");
    // b is now the least recently used
    await k.store.promote("c", pathOf("c"));
    expect([k.store.peekResident("a"), k.store.hotBridge("b")]).toEqual([a, null]);
  });

  // A placeholder's base ("") marks what its file holds as this device's
  // own, to be joined; a resident document joins by merging.
  it.each([
    ["the server's text", false, serverText("theirs\n")],
    ["an empty server copy", true, serverEdit(null, () => {})],
  ] as const)("a resident placeholder that takes %s: its base kept %s", async (_what, kept, update) => {
    const bases = new Map([["d", ""]]);
    const k = storeKit({ [pathOf("d")]: "" }, { localBase: (id) => bases.get(id) ?? null, onJoined: (id) => void bases.delete(id) });
    await k.store.promote("d", pathOf("d"), { pin: true });
    await k.store.applyUpdate("d", update);
    expect(bases.has("d")).toBe(kept);
  });

  it("a malformed update for a resident document rejects and leaves the remembered state vector as it was", async () => {
    const k = storeKit({ [pathOf("a")]: "" });
    await k.store.promote("a", pathOf("a"));
    await k.store.applyUpdate("a", serverText("hi"));
    const before = await k.store.stateVector("a");
    await k.io.advance(MANIFEST_FLUSH_DELAY_MS);
    const appends = k.io.appends;
    await expect(k.store.applyUpdate("a", malformedUpdate("more"))).rejects.toThrow();
    expect([k.io.appends, k.store.peekResident("a")!.serialize(), await k.store.stateVector("a")]).toEqual([appends, "hi", before]);
    await k.store.demote("a");
    expect(await k.store.stateVector("a")).toEqual(before);
  });

  it("promote refuses the suppressed document and opens no bridge for it", async () => {
    const k = storeKit({ [pathOf("d")]: "text" });
    k.store.setSuppressedDoc("d");
    await expect(k.store.promote("d", pathOf("d"), { pin: true })).rejects.toThrow(DOC_OPEN_IN_EDITOR);
    expect([k.loads(), k.store.hotSize()]).toEqual([0, 0]);
    k.store.setSuppressedDoc(null);
    await k.store.promote("d", pathOf("d"));
    expect(k.store.hotSize()).toBe(1);
  });

  it("an update the stored document already holds opens no bridge; one it lacks does", async () => {
    const k = storeKit({ [pathOf("a")]: "" });
    const first = serverText("hi");
    await k.store.applyUpdate("a", first);
    const loads = k.loads();
    await k.store.applyUpdate("a", first);
    expect(k.loads()).toBe(loads);
    await k.store.applyUpdate("a", serverEdit(storedDoc(k.io, "a"), (t) => t.insert(2, "!")));
    expect([k.loads(), storedText(k.io, "a")]).toEqual([loads + 1, "hi!"]);
  });

  it("drop of a document the store does not hold changes nothing", async () => {
    const k = storeKit({ [pathOf("a")]: "" });
    await k.store.promote("a", pathOf("a"));
    k.store.drop("zzz");
    expect([k.store.hotSize(), k.store.knownDocs(), k.store.recentDocs()]).toEqual([1, ["a"], ["a"]]);
    k.store.drop("a");
    expect([k.store.hotSize(), k.store.knownDocs(), k.store.recentDocs()]).toEqual([0, [], []]);
  });
});

describe("an update whose file is gone", () => {
  // Another program may have moved the note: applied now, it would write the
  // old file back. It waits for the registry's pass and lands where the note
  // is then; a document never stored here is written as before.
  it("of a stored document waits, unwritten, for the pass and lands at the path the note has then; later ones wait for a later pass", async () => {
    const paths = new Map([["a", "notes/a.md"], ["n", "notes/n.md"]]);
    const held: string[] = [];
    const base = new Y.Doc();
    base.clientID = 7;
    base.getText("content").insert(0, "hello");
    const k = storeKit({}, { resolvePath: (id) => paths.get(id) ?? null, onHeld: (id) => void held.push(id) }, fakeManifest([{ docId: "a", stateVector: Y.encodeStateVector(base) }]));
    k.io.stored.set("a", { snapshot: null, updates: [Y.encodeStateAsUpdate(base)] });
    await k.store.whenReady();

    const world = serverEdit(base, (t) => t.insert(5, " world"));
    await k.store.applyUpdate("a", world);
    await k.store.applyUpdate("n", serverText("new"));
    expect([held, k.store.heldDocs(), [...k.io.files.keys()], storedText(k.io, "a")]).toEqual([["a"], ["a"], ["notes/n.md"], "hello"]);

    const mark = k.store.heldMark();
    paths.set("a", "kept/b.md");
    k.io.files.set("kept/b.md", "hello");
    Y.applyUpdate(base, world);
    await k.store.applyUpdate("a", serverEdit(base, (t) => t.insert(11, "!")));
    k.store.releaseHeld(mark);
    await settle();
    expect([k.io.files.get("kept/b.md"), k.io.files.has("notes/a.md"), k.store.heldDocs()]).toEqual(["hello world", false, ["a"]]);
    k.store.releaseHeld(k.store.heldMark());
    await settle();
    expect([k.io.files.get("kept/b.md"), storedText(k.io, "a"), k.store.heldDocs()]).toEqual(["hello world!", "hello world!", []]);
  });
});

describe("residents", () => {
  const ids = (n: number) => Array.from({ length: n }, (_, i) => `d${i}`);

  it.each([
    // pinned → resident after the 101st, and whether d0 is still held
    [false, 100, false],
    [true, 101, true],
  ])("promoting a 101st document (all pinned: %s) leaves %i resident", async (pin, size, firstKept) => {
    const k = storeKit();
    for (const id of ids(101)) await k.store.promote(id, pathOf(id), { pin });
    expect(k.store.hotSize()).toBe(size);
    expect(k.store.peekResident("d0") !== null).toBe(firstKept);
    expect(k.store.peekResident("d1")).not.toBeNull();
    // an evicted document is still known
    expect(k.store.knownDocs()).toContain("d0");
  });

  it("the least recently used unpinned document goes, not a pinned or recently touched one", async () => {
    const k = storeKit({}, { hotCap: 3 });
    await k.store.promote("p", pathOf("p"), { pin: true });
    for (const id of ["a", "b"]) await k.store.promote(id, pathOf(id));
    await k.store.promote("a", pathOf("a"), { markRecent: false });
    await k.store.promote("c", pathOf("c"));
    expect(["p", "a", "b", "c"].map((id) => k.store.peekResident(id) !== null)).toEqual([true, true, false, true]);
  });

  it("the recent list keeps the last 64 distinct documents; promoting one moves it to the front", async () => {
    const k = storeKit({}, { hotCap: 1 });
    for (const id of ids(70)) await k.store.promote(id, pathOf(id));
    await k.store.promote("d10", pathOf("d10"));
    await k.store.promote("d69", pathOf("d69"), { markRecent: false });
    const recent = k.store.recentDocs();
    expect(recent).toHaveLength(RECENT_DOCS_LIMIT);
    expect(recent.slice(0, 3)).toEqual(["d10", "d69", "d68"]);
    expect(recent.at(-1)).toBe("d6");
  });

  it("release waits for the cold applies queued before it, then retires the document", async () => {
    const k = storeKit({ [pathOf("a")]: "" });
    const hold = k.io.holdNextWrite();
    const applied = k.store.applyUpdate("a", serverText("hi"));
    let released = false;
    const release = k.store.release("a").then(() => (released = true));
    await settle();
    expect(released).toBe(false);
    hold();
    await Promise.all([applied, release]);
    expect([k.io.files.get(pathOf("a")), k.store.pendingColdDocs()]).toEqual(["hi", []]);
  });
});

describe("trash", () => {
  it("by default a differing local copy goes through trash_note with the store's epoch and a time stamp", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fake = installFakeBridge(() => ".context/trash/s/notes/a.md");
    const k = storeKit({ [pathOf("a")]: "mine" }, { trashFile: undefined, vaultEpoch: 6 });
    await k.store.applyUpdate("a", serverText("theirs"));
    expect(fake.calls).toHaveLength(1);
    const { command, args } = fake.calls[0]!;
    expect([command, args.path, args.expectedEpoch]).toEqual(["trash_note", pathOf("a"), 6]);
    expect(args.stamp).toMatch(/^\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z$/);
    expect(k.events).toEqual([`trashed a ${pathOf("a")} → .context/trash/s/notes/a.md`]);
  });
});

describe("one bridge per document", () => {
  it("promote waits for the document's cold apply, so the server's text is stored once", async () => {
    const k = storeKit({ [pathOf("a")]: "hello" });
    const base = storeText(k.io, "a", "hello");
    const hold = k.io.holdNextLoad();
    const applied = k.store.applyUpdate("a", serverEdit(base, (t) => t.insert(5, " world")));
    const promoted = k.store.promote("a", pathOf("a"));
    hold();
    const [, bridge] = await Promise.all([applied, promoted]);
    // the resident bridge compares the file the cold apply wrote with what it loaded
    expect(await bridge.ingestNow()).toBe(false);
    expect(bridge.serialize()).toBe("hello world");
    expect(storedText(k.io, "a")).toBe("hello world");
    expect(k.io.files.get(pathOf("a"))).toBe("hello world");
  });

  it("an update while the document is being promoted goes to its resident bridge; concurrent promotes share one", async () => {
    const k = storeKit({ [pathOf("a")]: "" });
    const hold = k.io.holdNextLoad();
    const first = k.store.promote("a", pathOf("a"));
    const second = k.store.promote("a", pathOf("a"), { pin: true });
    const applied = k.store.applyUpdate("a", serverText("hi"));
    hold();
    const [b1, b2] = await Promise.all([first, second, applied]);
    expect(b1).toBe(b2);
    expect([k.loads(), k.store.hotSize(), b1.serialize(), storedText(k.io, "a")]).toEqual([1, 1, "hi", "hi"]);
    await k.io.advance(300);
    await b1.flushEgest();
    expect(k.io.files.get(pathOf("a"))).toBe("hi");
  });

  it("a new store opens no bridge before the previous one is retired", async () => {
    const old = storeKit({ [pathOf("a")]: "" });
    const bridge = await old.store.promote("a", pathOf("a"));
    bridge.edit((t) => t.insert(0, "typed"));
    const hold = old.io.holdNextWrite();
    const retired = old.store.destroyAll();
    const next = new VaultDocStore({ io: old.io, resolvePath: pathOf });
    const promoted = next.promote("a", pathOf("a"));
    await settle();
    expect(old.loads()).toBe(1);
    hold();
    await retired;
    const b = await promoted;
    expect([old.loads(), b.serialize(), old.io.files.get(pathOf("a"))]).toEqual([2, "typed", "typed"]);
    await next.destroyAll();
  });
});

describe("state-vector manifest", () => {
  it("two changes within one second lead to one save with both", async () => {
    const k = storeKit({ [pathOf("a")]: "", [pathOf("b")]: "" });
    await k.store.applyUpdate("a", serverText("x"));
    await k.io.advance(500);
    await k.store.applyUpdate("b", serverText("y"));
    await k.io.advance(499);
    expect(k.manifest.saves).toEqual([]);
    await k.io.advance(1);
    expect(k.manifest.saves.map((s) => s.map(([id]) => id))).toEqual([["a", "b"]]);
    await k.io.advance(5000);
    expect(k.manifest.saves).toHaveLength(1);
  });

  it("a late load keeps the values remembered before it finished", async () => {
    const manifest = fakeManifest();
    const give = manifest.holdLoad();
    const k = storeKit({ [pathOf("a")]: "" }, {}, manifest);
    await k.store.applyUpdate("a", serverText("x"));
    const fresh = await k.store.stateVector("a");
    give([
      { docId: "a", stateVector: sv(0) },
      { docId: "b", stateVector: sv(1, 2, 3) },
    ]);
    await k.store.whenReady();
    expect(k.store.knownDocs().sort()).toEqual(["a", "b"]);
    expect([await k.store.stateVector("a"), await k.store.stateVector("b"), await k.store.stateVector("c")]).toEqual([fresh, sv(1, 2, 3), null]);
  });

  it.each([
    ["a resident document", true],
    ["a document opened briefly", false],
  ])("the state vector of %s stays where the stored log is when an append fails", async (_what, resident) => {
    const k = storeKit({ [pathOf("a")]: "" });
    if (resident) await k.store.promote("a", pathOf("a"));
    await k.store.applyUpdate("a", serverText("first"));
    await k.store.flushStateVectors();
    const stored = await k.store.stateVector("a");
    expect(stored).not.toBeNull();
    const append = k.io.persistence.appendUpdate;
    k.io.persistence.appendUpdate = async () => Promise.reject(new Error("disk full"));
    await k.store.applyUpdate("a", serverEdit(storedDoc(k.io, "a"), (t) => t.insert(t.length, " second")));
    await k.store.flushStateVectors();
    // the hello keeps asking for the update the log missed
    expect(await k.store.stateVector("a")).toEqual(stored);
    expect(k.manifest.saves.flat().map(([id, v]) => [id, [...v]])).toEqual([["a", [...stored!]]]);
    if (resident) {
      k.io.persistence.appendUpdate = append;
      await k.store.demote("a");
      expect(await k.store.stateVector("a")).toEqual(stored);
    }
  });

  it("a failed load or save is logged; a failed save is not retried", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const manifest = fakeManifest();
    manifest.load = async () => Promise.reject(new Error("vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open"));
    const k = storeKit({ [pathOf("a")]: "", [pathOf("b")]: "" }, {}, manifest);
    await k.store.whenReady();
    manifest.failNextSave = true;
    await k.store.applyUpdate("a", serverText("x"));
    await k.store.flushStateVectors();
    await k.store.flushStateVectors();
    await k.store.applyUpdate("b", serverText("y"));
    await k.store.flushStateVectors();
    expect(err.mock.calls.map((c) => c[0])).toEqual(["[vaultDocStore] manifest load failed", "[vaultDocStore] manifest save failed"]);
    expect(manifest.saves.map((s) => s.map(([id]) => id))).toEqual([["b"]]);
  });
});

describe("destroyAll", () => {
  it("retires everything, saves what was dirty once, and leaves nothing known and no timer", async () => {
    const k = storeKit({ [pathOf("a")]: "", [pathOf("b")]: "" });
    const a = await k.store.promote("a", pathOf("a"));
    a.edit((t) => t.insert(0, "typed"));
    await k.store.destroyAll();
    expect([a.isDestroyed, k.io.files.get(pathOf("a")), k.store.hotSize(), k.store.knownDocs(), k.store.recentDocs()]).toEqual([
      true,
      "typed",
      0,
      [],
      [],
    ]);
    expect(k.io.pendingTimers()).toBe(0);
    expect(k.manifest.saves).toHaveLength(1);
  });

  it("a closed store writes, stores and saves nothing more", async () => {
    const k = storeKit({ [pathOf("a")]: "" });
    await k.store.destroyAll();
    const before = [k.io.writes.length, k.io.appends, k.manifest.saves.length];
    await k.store.applyUpdate("a", serverText("x"));
    await expect(k.store.promote("a", pathOf("a"))).rejects.toThrow(STORE_DESTROYED);
    await k.store.flushStateVectors();
    await k.io.advance(5000);
    expect([k.io.writes.length, k.io.appends, k.manifest.saves.length, k.loads(), k.io.pendingTimers()]).toEqual([...before, 0, 0]);
  });

  it("a bridge still opening when the store closes is destroyed, not kept", async () => {
    const k = storeKit({ [pathOf("a")]: "" });
    const hold = k.io.holdNextLoad();
    const promoted = k.store.promote("a", pathOf("a"));
    const done = k.store.destroyAll();
    hold();
    await expect(promoted).rejects.toThrow(STORE_DESTROYED);
    await done;
    expect([k.store.hotSize(), k.io.pendingTimers()]).toEqual([0, 0]);
  });
});
