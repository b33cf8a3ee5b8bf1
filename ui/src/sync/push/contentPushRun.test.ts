// @vitest-environment node
// The run's bookkeeping with scripted sessions: queue order, what it reports,
// the failure streak, stopping, and that every note it opened is handed back.
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "../../bridge/NoteBridge";
import { memoryIo } from "../../bridge/memoryIo";
import { ContentPushRun, NO_INITIAL_SYNC, NOT_ACKNOWLEDGED, type ContentPushOptions, type PushSession } from "./contentPushRun";
import type { DocSyncState } from "../../store/types";
import type { ProgressSink } from "../core/progressSink";

type Outcome = "ok" | "no-sync" | "no-flush" | "throws";

function rig(ids: string[], opts: { pushed?: string[]; outcome?: (id: string) => Outcome; files?: Record<string, string> } = {}) {
  const io = memoryIo(Object.fromEntries(ids.map((id) => [`${id}.md`, opts.files?.[id] ?? ""])));
  const pushed = new Set(opts.pushed ?? []);
  const log: string[] = [];
  const states = new Map<string, DocSyncState | null>();
  const items: string[] = [];
  let live = 0;
  let maxLive = 0;
  // a session resolves its sync wait when the test releases its gate
  const gates = new Map<string, () => void>();
  let holdSync = false;
  const progress: ProgressSink = {
    phase: (name, total) => log.push(`phase ${name} ${total}`),
    addTotal: () => {},
    item: (r) => items.push(r),
    doc: (id, s) => states.set(id, s),
    flush: () => {},
  };
  const session = (id: string): PushSession => {
    const outcome = opts.outcome?.(id) ?? "ok";
    live += 1;
    maxLive = Math.max(maxLive, live);
    let destroyed = false;
    return {
      get isSynced() {
        return outcome !== "no-sync";
      },
      readOnly: false,
      whenSynced: () =>
        new Promise<void>((resolve, reject) => {
          const go = () => (outcome === "throws" ? reject(new Error(`boom ${id}`)) : resolve());
          if (holdSync) gates.set(id, go);
          else go();
        }),
      // a round trip's worth of waiting, so that pushes overlap
      whenFlushed: () => new Promise<boolean>((r) => setTimeout(() => r(outcome === "ok"), 5)),
      destroy: () => {
        if (!destroyed) live -= 1;
        destroyed = true;
        log.push(`destroy ${id}`);
      },
    };
  };
  const base: ContentPushOptions = {
    vaultId: "V",
    notes: ids.map((id) => ({ docId: id, relPath: `${id}.md` })),
    isPushed: (id) => pushed.has(id),
    markPushed: (id) => pushed.add(id),
    progress,
    syncTimeoutMs: 50,
    flushTimeoutMs: 50,
    deps: {
      acquire: async (id, path) => {
        log.push(`acquire ${id}`);
        return NoteBridge.open(io, { docId: id, path, seedFromFile: false });
      },
      release: (id) => void log.push(`release ${id}`),
      connect: ({ docId }) => (log.push(`connect ${docId}`), session(docId)),
      readFile: (p) => io.readFile(p),
      writeFile: (p, t) => io.writeFileAtomic(p, t),
      trashFile: async (p) => p,
    },
  };
  return {
    io,
    pushed,
    log,
    states,
    items,
    maxLive: () => maxLive,
    hold: () => (holdSync = true),
    open: (id: string) => gates.get(id)?.(),
    gated: () => [...gates.keys()],
    deps: base.deps,
    make: (extra: Partial<ContentPushOptions> = {}) => new ContentPushRun({ ...base, ...extra }),
    of: (prefix: string) => log.filter((l) => l.startsWith(prefix)).map((l) => l.slice(prefix.length + 1)),
  };
}

const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise<void>((r) => setTimeout(r, 0));
};

afterEach(() => vi.restoreAllMocks());

describe("ContentPushRun", () => {
  it("over notes that are all pushed: each synced, uploading with total 0, all counts 0, no session", async () => {
    const r = rig(["a", "b"], { pushed: ["a", "b"] });
    const result = await r.make().run();
    expect(result).toEqual({ total: 0, pushed: 0, failed: 0, aborted: false, cancelled: false });
    expect([...r.states]).toEqual([["a", "synced"], ["b", "synced"]]);
    expect(r.log).toEqual(["phase uploading 0"]);
  });

  it("pushes the priority notes first", async () => {
    const r = rig(["a", "b", "c", "d", "e"]);
    await r.make({ concurrency: 1, priority: (id) => id === "c" || id === "e" }).run();
    expect(r.of("connect")).toEqual(["c", "e", "a", "b", "d"]);
    expect([...r.pushed].sort()).toEqual(["a", "b", "c", "d", "e"]);
  });

  it("a note that became the open note after the queue was built is an ok item, neither synced nor pushed", async () => {
    const r = rig(["a", "b"]);
    let open: string | null = null;
    const run = r.make({ concurrency: 1, skip: (id) => id === open });
    const p = run.run(); // the queue is built before the first await
    open = "b";
    const result = await p;
    expect(result).toMatchObject({ total: 2, pushed: 1, failed: 0 });
    expect(r.items).toEqual(["ok", "ok"]);
    expect(r.states.get("b")).toBe("queued");
    expect(r.pushed.has("b")).toBe(false);
    expect(r.of("acquire")).toEqual(["a"]);
  });

  it.each([
    ["opens", false],
    ["is refused by the store", true],
  ])("a note that becomes the open note while its bridge %s is an ok item with no session", async (_what, refused) => {
    const r = rig(["a"]);
    let open: string | null = null;
    const run = r.make({
      skip: (id) => id === open,
      deps: {
        ...r.deps,
        acquire: async (id, path) => {
          open = id;
          if (refused) throw new Error("the note is open in the editor");
          return r.deps.acquire(id, path);
        },
      },
    });
    const result = await run.run();
    expect([result.pushed, result.failed, r.items, r.of("connect"), r.pushed.has("a")]).toEqual([0, 0, ["ok"], [], false]);
    // a bridge it opened is handed back
    expect(r.of("release")).toEqual(refused ? [] : ["a"]);
  });

  it("a pushed note whose file brought nothing new costs no connection, unless mustConnect names it", async () => {
    const r = rig(["a", "b"], { pushed: ["a", "b"], files: { a: "same", b: "same" } });
    for (const id of ["a", "b"]) {
      const b = await NoteBridge.open(r.io, { docId: id, path: `${id}.md`, seedFromFile: true });
      b.destroy();
    }
    const result = await r.make({ force: true, ingestFromFile: true, mustConnect: (id) => id === "b" }).run();
    expect(result).toMatchObject({ total: 2, pushed: 2, failed: 0 });
    expect(r.of("connect")).toEqual(["b"]);
    expect(r.of("release").sort()).toEqual(["a", "b"]);
  });

  it.each<[string, Outcome, string]>([
    ["no initial sync", "no-sync", NO_INITIAL_SYNC],
    ["no acknowledgement", "no-flush", NOT_ACKNOWLEDGED],
    ["an error while connected", "throws", "boom x"],
  ])("%s is recorded as a failure with its reason, never as pushed", async (_name, outcome, reason) => {
    const r = rig(["x"], { outcome: () => outcome });
    const run = r.make();
    const result = await run.run();
    expect(result).toMatchObject({ total: 1, pushed: 0, failed: 1 });
    expect(run.failedDocs()).toEqual([{ docId: "x", relPath: "x.md", reason }]);
    expect([r.states.get("x"), r.items, r.pushed.has("x")]).toEqual(["error", ["failed"], false]);
    expect(r.log.slice(-2)).toEqual(["destroy x", "release x"]);
  });

  it("an acquire failure is 'open failed: ' and its message, with nothing to release", async () => {
    const r = rig(["x"]);
    const run = r.make({ deps: { ...r.deps, acquire: async () => Promise.reject(new Error("vault-mismatch: gone")) } });
    await run.run();
    expect(run.failedDocs()[0]?.reason).toBe("open failed: vault-mismatch: gone");
    expect(r.of("release")).toEqual([]);
  });

  it("ten failures in a row stop the run with one warning; a success in between resets the streak", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    // 9 failures, one success, then failures: the run stops at the 10th after the success
    const ids = Array.from({ length: 25 }, (_, i) => `n${String(i).padStart(2, "0")}`);
    const r = rig(ids, { outcome: (id) => (id === "n09" ? "ok" : "no-sync") });
    const result = await r.make({ concurrency: 1 }).run();
    expect(result).toEqual({ total: 25, pushed: 1, failed: 19, aborted: true, cancelled: false });
    expect(r.of("connect")).toHaveLength(20);
    expect(warn.mock.calls.filter((c) => String(c[0]).startsWith("[upload] 10"))).toEqual([
      ["[upload] 10 consecutive failures — stopping the run for this vault"],
    ]);
  });

  it("names as unsettled the queued notes it failed or never reached, not those pushed, in step or open", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const ids = Array.from({ length: 14 }, (_, i) => `n${String(i).padStart(2, "0")}`);
    // n00 pushed, n01 open, n02 in step with its file, then ten failures stop the run
    const r = rig(ids, { pushed: ["n02"], files: { n02: "same" }, outcome: (id) => (id === "n00" ? "ok" : "no-sync") });
    const seeded = await NoteBridge.open(r.io, { docId: "n02", path: "n02.md", seedFromFile: true });
    seeded.destroy();
    const run = r.make({ concurrency: 1, force: true, ingestFromFile: true, skip: (id) => id === "n01" });
    const result = await run.run();
    expect(result).toMatchObject({ aborted: true, failed: 10 });
    expect(run.unsettledDocs()).toEqual(ids.slice(3));
  });

  it("a push waiting for its confirmation when the streak aborts the run still finishes", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const r = rig(["a", "b", "c"], { outcome: (id) => (id === "a" ? "ok" : "no-sync") });
    const result = await r.make({ concurrency: 2, failureStreakLimit: 1 }).run();
    expect(result).toEqual({ total: 3, pushed: 1, failed: 1, aborted: true, cancelled: false });
    expect([r.pushed.has("a"), r.of("acquire")]).toEqual([true, ["a", "b"]]);
  });

  it("a stop during a push lets that note clean up and starts no further note", async () => {
    const r = rig(["a", "b", "c", "d", "e", "f"]);
    r.hold();
    const run = r.make({ concurrency: 2 });
    const p = run.run();
    await settle();
    expect(r.gated()).toEqual(["a", "b"]);
    run.stop();
    r.open("a");
    r.open("b");
    const result = await p;
    expect(result).toEqual({ total: 6, pushed: 0, failed: 0, aborted: false, cancelled: true });
    expect(r.of("acquire")).toEqual(["a", "b"]);
    expect(r.of("destroy").sort()).toEqual(["a", "b"]);
    expect(r.of("release").sort()).toEqual(["a", "b"]);
    expect(r.pushed.size).toBe(0);
  });

  it("never has more than four sessions open, and hands every note back once", async () => {
    const ids = Array.from({ length: 13 }, (_, i) => `n${i}`);
    const r = rig(ids, { outcome: (id) => (id.endsWith("3") ? "no-flush" : "ok") });
    const result = await r.make().run();
    expect(result).toMatchObject({ total: 13, pushed: 12, failed: 1 });
    expect(r.maxLive()).toBe(4);
    expect(r.of("release").sort()).toEqual([...ids].sort());
    expect(r.of("destroy").sort()).toEqual([...ids].sort());
  });

  it("a failing release is logged and does not change the note's outcome", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const r = rig(["a"]);
    const deps = { ...r.deps, release: () => Promise.reject(new Error("locked")) };
    const result = await r.make({ deps }).run();
    expect(result).toMatchObject({ pushed: 1, failed: 0 });
    expect(err).toHaveBeenCalledWith("[upload] release failed for a", expect.objectContaining({ message: "locked" }));
  });

  it("refuses a second run while one is under way", async () => {
    const r = rig(["a"]);
    r.hold();
    const run = r.make();
    const first = run.run();
    await expect(run.run()).rejects.toThrow("already running");
    await settle();
    r.open("a");
    expect((await first).pushed).toBe(1);
    expect(run.isRunning()).toBe(false);
  });

  // A placeholder both copies held empty: its base goes only once the
  // document holds content, and that includes what the server sent while
  // the push waited for its answer.
  it.each([
    ["the server sends nothing", true, false],
    ["the server's text comes while the push waits", false, true],
  ])("a placeholder pushed empty when %s: its base kept %s", async (_what, kept, sends) => {
    const r = rig(["a"]);
    const bases = new Map([["a", ""]]);
    const run = r.make({
      deps: {
        ...r.deps,
        localBase: (id) => bases.get(id) ?? null,
        onJoined: (id) => void bases.delete(id),
        connect: ({ doc }) => ({
          isSynced: true,
          readOnly: false,
          whenSynced: async () => {},
          whenFlushed: async () => {
            if (sends) {
              const theirs = new Y.Doc();
              theirs.getText("content").insert(0, "theirs\n");
              Y.applyUpdate(doc, Y.encodeStateAsUpdate(theirs));
            }
            return true;
          },
          destroy: () => {},
        }),
      },
    });
    expect(await run.run()).toMatchObject({ pushed: 1, failed: 0 });
    expect(bases.has("a")).toBe(kept);
  });
});
