// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { decideColdApply, trashStamp } from "./coldApply";
import { malformedUpdate, pathOf, serverEdit, serverText, storedText, storeKit, storeText } from "./storeTestKit";

afterEach(() => vi.restoreAllMocks());

const P = pathOf("d");
const count = (text: string, part: string) => text.split(part).length - 1;

describe("cold apply decision", () => {
  it.each([
    [true, "", "", "", null, "merge"],
    [true, "file", "server", "", null, "merge"],
    [false, "", "server", "", null, "write"],
    [false, "", "", "", null, "write"],
    [false, "same", "same", "", null, "converged"],
    [false, "file", "", "", null, "seed"],
    [false, "file", "server", "", null, "trash"],
    // the document took this very file in meanwhile: the text is this device's own
    [false, "file", "server", "file", null, "merge"],
    // a document holding other text does not vouch for the file
    [false, "file", "server", "server", null, "trash"],
    [false, "file edited again", "server", "file", null, "trash"],
    // a placeholder this device wrote, typed into before the server's copy came
    [false, "typed", "server", "", "", "join"],
    [false, "server", "server", "", "", "converged"],
    [false, "typed", "", "", "", "seed"],
    [false, "", "server", "", "", "write"],
  ] as const)("stored content %s, file %j, server %j, document %j, base %j → %s", (storedHadContent, fileText, serverText, docText, localBase, plan) => {
    expect(decideColdApply({ storedHadContent, fileText, serverText, docText, localBase })).toBe(plan);
  });
});

describe("cold apply of one update", () => {
  it.each([
    // stored text (null: nothing stored), file, server's change → file afterwards, callbacks and trash
    { stored: null, file: "", server: "hi", after: "hi", events: ["converged d"] },
    { stored: null, file: "hi", server: "hi", after: "hi", events: ["converged d"] },
    {
      stored: null,
      file: "mine",
      server: "theirs",
      after: "theirs",
      events: [`trashed d ${P} → .context/trash/t/${P}`],
      trashed: "mine",
    },
    // the server's copy is empty: the file's text goes into the document, to be sent later
    { stored: null, file: "mine", server: "", after: "mine", events: ["merge d"], doc: "mine" },
    // stored content: the file's change is merged first, then the server's edit
    { stored: "hello", file: "oh hello", server: " world", after: "oh hello world", events: ["merge d"] },
    { stored: "hello", file: "hello", server: " world", after: "hello world", events: [] },
  ])("stored $stored, file $file, server $server → $after", async ({ stored, file, server, after, events, trashed, doc }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const k = storeKit({ [P]: file });
    const base = stored === null ? null : storeText(k.io, "d", stored);
    const update = server === "" ? serverEdit(base, () => {}) : serverEdit(base, (t) => t.insert(t.length, server));
    await k.store.applyUpdate("d", update);
    expect(k.io.files.get(P)).toBe(after);
    expect(k.events).toEqual(events);
    expect(k.io.files.get(`.context/trash/t/${P}`)).toBe(trashed);
    expect(storedText(k.io, "d")).toBe(doc ?? after);
    expect(k.store.knownDocs()).toEqual(["d"]);
    expect(k.store.hotSize()).toBe(0);
    expect(k.io.pendingTimers()).toBe(1); // only the manifest save
  });

  it("a stored document emptied earlier still takes the file's text in before the server's", async () => {
    const k = storeKit({ [P]: "mine" });
    const base = storeText(k.io, "d", "x");
    const emptied = serverEdit(base, (t) => t.delete(0, 1));
    Y.applyUpdate(base, emptied);
    k.io.stored.set("d", { snapshot: Y.encodeStateAsUpdate(base), updates: [] });
    await k.store.applyUpdate("d", serverEdit(base, (t) => t.insert(0, "theirs")));
    const text = k.io.files.get(P)!;
    expect([text.length, text.includes("mine"), text.includes("theirs")]).toEqual([10, true, true]);
    expect(k.events).toEqual(["merge d"]);
  });

  it("a placeholder typed into before its document came keeps both texts once, trashes nothing, and sends the typing on", async () => {
    const joined: string[] = [];
    const k = storeKit({ [P]: "Typed here\n" }, { localBase: (id) => (id === "d" ? "" : null), onJoined: (id) => void joined.push(id) });
    await k.store.applyUpdate("d", serverText("From the team\n"));
    expect(k.io.files.get(P)).toBe("From the team\nTyped here\n");
    expect(storedText(k.io, "d")).toBe("From the team\nTyped here\n");
    expect([...k.io.files.keys()].filter((p) => p.includes("trash"))).toEqual([]);
    expect(k.events).toEqual(["merge d"]);
    expect(joined).toEqual(["d"]);
  });

  // A reconnecting vault socket brings a new note's server copy while it is
  // still empty: nothing is joined then, and typing done afterwards is still
  // this device's own when the text comes.
  it("a placeholder that took an empty server copy keeps what is typed into it afterwards when the text comes", async () => {
    const bases = new Map([["d", ""]]);
    const k = storeKit({ [P]: "" }, { localBase: (id) => bases.get(id) ?? null, onJoined: (id) => void bases.delete(id) });
    await k.store.applyUpdate("d", serverEdit(null, () => {}));
    expect([k.io.files.get(P), bases.get("d")]).toEqual(["", ""]);
    k.io.files.set(P, "Typed here\n");
    await k.store.applyUpdate("d", serverText("From the team\n"));
    const text = k.io.files.get(P)!;
    expect([count(text, "Typed here\n"), count(text, "From the team\n")]).toEqual([1, 1]);
    expect([...k.io.files.keys()].filter((p) => p.includes("trash"))).toEqual([]);
    expect(bases.has("d")).toBe(false);
  });

  it("a placeholder over a stored empty document keeps what was typed into it when the server's copy comes", async () => {
    const k = storeKit({ [P]: "Typed here\n" }, { localBase: () => "" });
    const emptied = storeText(k.io, "d", "x");
    emptied.getText("content").delete(0, 1);
    k.io.stored.set("d", { snapshot: Y.encodeStateAsUpdate(emptied), updates: [] });
    await k.store.applyUpdate("d", serverText("From the team\n"));
    const text = k.io.files.get(P)!;
    expect([count(text, "Typed here\n"), count(text, "From the team\n")]).toEqual([1, 1]);
    expect(storedText(k.io, "d")).toBe(text);
  });

  it("a stored seed never joined with the server's copy makes way for it: the seed's text and what was typed on it, once each", async () => {
    const k = storeKit({ [P]: "Shared\nTyped\n" }, { localBase: () => "Shared\n" });
    storeText(k.io, "d", "Shared\nTyped\n");
    await k.store.applyUpdate("d", serverText("Shared\nTheirs\n"));
    const text = k.io.files.get(P)!;
    expect([count(text, "Shared\n"), count(text, "Typed\n"), count(text, "Theirs\n")]).toEqual([1, 1, 1]);
    expect(storedText(k.io, "d")).toBe(text);
    expect(k.events).toEqual(["merge d"]);
  });

  it("a trash that fails writes and stores nothing, remembers nothing, and fails the apply", async () => {
    const k = storeKit({ [P]: "mine" }, { trashFile: async () => Promise.reject(new Error("refusing to trash a directory")) });
    await expect(k.store.applyUpdate("d", serverText("theirs"))).rejects.toThrow("refusing to trash");
    expect([k.io.files.get(P), k.io.writes.length, k.io.appends, k.events, k.store.knownDocs()]).toEqual(["mine", 0, 0, [], []]);
    expect(k.store.pendingColdDocs()).toEqual([]);
  });

  it("a malformed update fails, stores and remembers nothing, and the next update of the document is applied", async () => {
    const k = storeKit({ [P]: "" });
    await expect(k.store.applyUpdate("d", malformedUpdate("bad"))).rejects.toThrow();
    expect([k.store.knownDocs(), k.io.appends, k.io.writes.length, k.store.pendingColdDocs()]).toEqual([[], 0, 0, []]);
    await k.store.applyUpdate("d", serverText("hi"));
    expect(k.io.files.get(P)).toBe("hi");
    expect(k.events).toEqual(["converged d"]);
  });

  it("an update for a document without a path is dropped", async () => {
    const k = storeKit();
    await k.store.applyUpdate("orphan-1", serverText("x"));
    expect([k.loads(), k.io.writes.length, k.store.knownDocs(), k.events]).toEqual([0, 0, [], []]);
  });

  it("cold applies of one document run one at a time in arrival order", async () => {
    const k = storeKit({ [P]: "" });
    const s = new Y.Doc();
    const updates: Uint8Array[] = [];
    s.on("update", (u: Uint8Array) => updates.push(u));
    for (const c of "abc") s.getText("content").insert(s.getText("content").length, c);
    const release = k.io.holdNextWrite();
    const all = updates.map((u) => k.store.applyUpdate("d", u));
    expect(k.store.pendingColdDocs()).toEqual(["d"]);
    release();
    await Promise.all(all);
    expect(k.io.writes.map((w) => w.text)).toEqual(["a", "ab", "abc"]);
    expect(k.store.pendingColdDocs()).toEqual([]);
  });

  it("the trash stamp is the time with ':' and '.' made '-'", () => {
    expect(trashStamp(new Date(Date.UTC(2026, 2, 1, 9, 5, 7, 123)))).toBe("2026-03-01T09-05-07-123Z");
  });
});
