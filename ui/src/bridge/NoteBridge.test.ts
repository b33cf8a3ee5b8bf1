import { describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "./NoteBridge";
import { memoryIo, settle, type MemoryIo } from "./memoryIo";

const PATH = "notes/a.md";
const DOC = "doc-a";

// Stores a document holding `text` as `count` updates (one character each,
// the rest in the last), the way an earlier session of the bridge left it.
function storeDoc(io: MemoryIo, text: string, count = 1) {
  const doc = new Y.Doc();
  const t = doc.getText("content");
  const updates: Uint8Array[] = [];
  doc.on("update", (u: Uint8Array) => updates.push(u));
  for (let i = 0; i < count - 1; i++) t.insert(t.length, text[i] ?? "");
  t.insert(t.length, text.slice(Math.max(0, count - 1)));
  io.stored.set(DOC, { snapshot: null, updates });
}

async function open(io: MemoryIo, seedFromFile = true, config = {}) {
  return NoteBridge.open(io, { docId: DOC, path: PATH, seedFromFile, config });
}

const type = (b: NoteBridge, at: number, s: string) => b.edit((t) => t.insert(at, s));

describe("opening", () => {
  it.each([
    // stored text, file text, seed → text, appends, writes
    [null, "", true, "", 0],
    [null, "abc", true, "abc", 1],
    [null, "abc", false, "", 0],
    ["hello", "hello", true, "hello", 0],
    // changed while the note was closed: merged at open, not written back
    ["hello", "hello world", true, "hello world", 1],
  ] as const)("stored %j, file %j, seed %s → %j", async (stored, file, seed, text, appends) => {
    const io = memoryIo({ [PATH]: file });
    if (stored !== null) storeDoc(io, stored);
    const b = await open(io, seed);
    await io.advance(1000);
    expect(b.serialize()).toBe(text);
    expect(io.appends).toBe(appends);
    expect(io.writes).toEqual([]);
  });

  it("without seeding, an ingest finds the file's own hash; seeding later fills the document", async () => {
    const io = memoryIo({ [PATH]: "abc" });
    const b = await open(io, false);
    expect(await b.ingestNow()).toBe(false);
    expect(b.serialize()).toBe("");
    expect(await b.seedFromFileIfEmpty()).toBe(true);
    expect(b.serialize()).toBe("abc");
    expect(await b.seedFromFileIfEmpty()).toBe(false);
  });

  it.each([
    [64, 0, 64],
    [65, 1, 0],
  ])("%i stored updates: %i snapshots, log %i afterwards", async (count, snapshots, log) => {
    const io = memoryIo({ [PATH]: "x".repeat(count) });
    storeDoc(io, "x".repeat(count), count);
    const b = await open(io);
    expect(io.snapshots).toBe(snapshots);
    expect(b.pendingLogLength).toBe(log);
    expect(io.stored.get(DOC)!.updates.length).toBe(log);
    // the snapshot alone rebuilds the document
    const again = await open(io);
    expect(again.serialize()).toBe("x".repeat(count));
  });

  // A teammate's new note is opened before its file is written: nothing to report.
  it.each([
    ["no file yet", undefined, []],
    ["a folder where the file should be", "dir", ["seed:readFile"]],
  ])("opening and seeding with %s", async (_, file, reported) => {
    const io = memoryIo();
    if (file) io.readFile = async (path) => Promise.reject(`could not read ${path}: Is a directory (os error 21)`);
    const b = await open(io);
    expect(await b.seedFromFileIfEmpty()).toBe(false);
    expect(b.serialize()).toBe("");
    expect(io.errors.map((e) => e.context)).toEqual(reported.length ? [...reported, ...reported] : []);
  });

  it("a failed compaction fails the open", async () => {
    const io = memoryIo({ [PATH]: "" });
    storeDoc(io, "y".repeat(70), 70);
    io.persistence.saveSnapshot = async () => {
      throw new Error("disk full");
    };
    await expect(open(io)).rejects.toThrow("disk full");
  });
});

describe("writing the file", () => {
  it("writes after the quiet time, once per pause, and not the echo of its own write", async () => {
    const io = memoryIo({ [PATH]: "" });
    const b = await open(io);
    type(b, 0, "a");
    await io.advance(200);
    type(b, 1, "b");
    await io.advance(299);
    expect(io.writes).toEqual([]);
    await io.advance(1);
    expect(io.writes).toEqual([{ path: PATH, text: "ab" }]);
    const seen = b.updatesObserved;
    b.ingest(); // the watcher reports the write
    await io.advance(150);
    expect(b.updatesObserved).toBe(seen);
    expect(io.writes.length).toBe(1);
  });

  it("writes after the quiet time even when the clock is set back while the write waits", async () => {
    const io = memoryIo({ [PATH]: "" });
    const clock = io.now!;
    let setBack = 0;
    io.now = () => clock() - setBack;
    const b = await open(io);
    type(b, 0, "a");
    await io.advance(100);
    setBack = 60_000;
    await io.advance(200);
    expect(io.writes).toEqual([{ path: PATH, text: "a" }]);
  });

  it("recognises the late echo of an earlier write while a newer write is on its way", async () => {
    const io = memoryIo({ [PATH]: "" });
    const b = await open(io);
    type(b, 0, "first");
    await io.advance(300); // write A lands
    type(b, 5, " second");
    const release = io.holdNextWrite();
    await io.advance(300); // write B has begun, the file still holds A
    b.ingest(); // the watcher's report of write A arrives now
    await io.advance(150);
    expect(b.serialize()).toBe("first second");
    release();
    await settle();
    b.ingest(); // and the report of write B
    await io.advance(1000);
    expect(b.serialize()).toBe("first second");
    expect(io.files.get(PATH)).toBe("first second");
  });

  it("merges an outside change that arrives while typing waits to be written, keeping both", async () => {
    const io = memoryIo({ [PATH]: "one\ntwo\nthree\n" });
    const b = await open(io);
    await io.advance(1000);
    type(b, 3, " (mine)");
    await io.advance(100); // inside the write delay
    io.files.set(PATH, "one\ntwo\nthree\nfour from outside\n");
    b.ingest();
    await io.advance(1000);
    expect(b.serialize()).toBe("one (mine)\ntwo\nthree\nfour from outside\n");
    expect(io.files.get(PATH)).toBe("one (mine)\ntwo\nthree\nfour from outside\n");
  });

  // The watcher reports a change some time after it is made; a write due
  // before the report must not put the document's text in its place.
  it.each<[string, string, (b: NoteBridge) => void, string]>([
    ["typing", "one\ntwo\nthree\n", (b) => type(b, 3, " (mine)"), "one (mine)\ntwo\nthree\nfour from outside\n"],
    [
      "the server's text arriving for an empty placeholder",
      "",
      (b) => {
        const theirs = new Y.Doc();
        theirs.getText("content").insert(0, "theirs\n");
        b.applyRemote(Y.encodeStateAsUpdate(theirs));
      },
      "theirs\nfour from outside\n",
    ],
  ])("an outside change not yet reported when %s is written is merged first, not written over", async (_what, before, change, after) => {
    const io = memoryIo({ [PATH]: before });
    const b = await open(io);
    await io.advance(1000);
    change(b);
    await io.advance(100); // inside the write delay
    io.files.set(PATH, `${before}four from outside\n`);
    await io.advance(1000);
    expect(b.serialize()).toBe(after);
    expect(io.files.get(PATH)).toBe(after);
  });

  it("an outside change with no typing waiting replaces the text and is not written back", async () => {
    const io = memoryIo({ [PATH]: "alpha" });
    const b = await open(io);
    io.files.set(PATH, "alpha beta");
    expect(await b.ingestNow()).toBe(true);
    await io.advance(1000);
    expect(b.serialize()).toBe("alpha beta");
    expect(io.writes).toEqual([]);
  });

  it.each([
    // old text, file text, snapshot taken
    ["abcde", "abxyz", false], // exactly 0.6
    ["abcdefghij", "aXYZWVUTSR", true],
  ])("%j → %j: recovery snapshot %s", async (old, next, snap) => {
    const io = memoryIo({ [PATH]: old });
    const b = await open(io);
    const appendsBefore = io.appends;
    io.files.set(PATH, next);
    expect(await b.ingestNow()).toBe(true);
    expect(b.hasRecoverySnapshot).toBe(snap);
    expect(io.snapshots).toBe(snap ? 1 : 0);
    expect(b.serialize()).toBe(next);
    expect(io.appends).toBe(appendsBefore + 1);
    if (snap) {
      // the snapshot holds the text from before the merge
      const d = new Y.Doc();
      Y.applyUpdate(d, io.stored.get(DOC)!.snapshot!);
      expect(d.getText("content").toString()).toBe(old);
    }
    await io.advance(1000);
    expect(io.writes).toEqual([]);
  });

  it("a file whose content equals the text causes no transaction", async () => {
    const io = memoryIo({ [PATH]: "hello" });
    const b = await open(io);
    const remote = new Y.Doc();
    Y.applyUpdate(remote, Y.encodeStateAsUpdate(b.doc));
    remote.getText("content").insert(5, "!");
    b.applyRemote(Y.encodeStateAsUpdate(remote, Y.encodeStateVector(b.doc)));
    io.files.set(PATH, "hello!");
    const seen = b.updatesObserved;
    expect(await b.ingestNow()).toBe(false);
    expect(b.updatesObserved).toBe(seen);
  });

  it("merges without splitting surrogate pairs", async () => {
    const io = memoryIo({ [PATH]: "a\u{1F600}b" });
    const b = await open(io);
    io.files.set(PATH, "a\u{1F601}b\u{1F602}");
    await b.ingestNow();
    expect(b.serialize()).toBe("a\u{1F601}b\u{1F602}");
    // and the stored log rebuilds the same text
    const again = await open(io);
    expect(again.serialize()).toBe("a\u{1F601}b\u{1F602}");
  });

  it("never writes the empty text of a document that never had content over a non-empty file", async () => {
    const io = memoryIo({ [PATH]: "keep me" });
    const b = await open(io, false);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    b.edit((t) => {
      t.insert(0, "x");
      t.delete(0, 1);
    });
    await io.advance(1000);
    expect(io.files.get(PATH)).toBe("keep me");
    expect(warn).toHaveBeenCalledWith(`[bridge] refusing to egest empty over non-empty file: ${PATH} (doc ${DOC})`);
    warn.mockRestore();
  });

  it("writes an empty file once the user empties a note that had content", async () => {
    const io = memoryIo({ [PATH]: "text" });
    const b = await open(io);
    b.edit((t) => t.delete(0, t.length));
    await io.advance(1000);
    expect(io.files.get(PATH)).toBe("");
  });

  it("flushEgest writes a waiting text at once, and resolves without writing when nothing waits", async () => {
    const io = memoryIo({ [PATH]: "" });
    const b = await open(io);
    await b.flushEgest();
    expect(io.writes).toEqual([]);
    type(b, 0, "now");
    await b.flushEgest();
    expect(io.writes).toEqual([{ path: PATH, text: "now" }]);
    expect(io.pendingTimers()).toBe(0);
  });

  it("after a failed write, an outside change still keeps the unwritten typing", async () => {
    const io = memoryIo({ [PATH]: "one\n" });
    const b = await open(io);
    const write = io.writeFileAtomic;
    io.writeFileAtomic = async () => {
      throw new Error("no space left on device");
    };
    type(b, 3, " typed");
    await io.advance(300);
    io.writeFileAtomic = write;
    io.files.set(PATH, "one\ntwo\n");
    b.ingest();
    await io.advance(1000);
    expect(b.serialize()).toBe("one typed\ntwo\n");
    expect(io.files.get(PATH)).toBe("one typed\ntwo\n");
  });

  it("reports a failed write and keeps going", async () => {
    const io = memoryIo({ [PATH]: "" });
    const b = await open(io);
    io.writeFileAtomic = async () => {
      throw new Error("read-only file system");
    };
    type(b, 0, "z");
    await io.advance(300);
    expect(io.errors.map((e) => e.context)).toEqual(["egest:write"]);
    expect(b.serialize()).toBe("z");
  });
});

describe("storing updates", () => {
  // every update the document made, in order, as the store should hold them
  function recordUpdates(b: NoteBridge): Uint8Array[] {
    const seen: Uint8Array[] = [];
    b.doc.on("update", (u: Uint8Array) => seen.push(u));
    return seen;
  }

  function remoteUpdate(from: NoteBridge, s: string): Uint8Array {
    const other = new Y.Doc();
    Y.applyUpdate(other, Y.encodeStateAsUpdate(from.doc));
    const before = Y.encodeStateVector(other);
    other.getText("content").insert(0, s);
    return Y.encodeStateAsUpdate(other, before);
  }

  it("stores every update of a task after it, in order, and the log rebuilds the same document", async () => {
    const io = memoryIo({ [PATH]: "" });
    const b = await open(io);
    const seen = recordUpdates(b);
    type(b, 0, "a");
    type(b, 1, "b");
    b.applyRemote(remoteUpdate(b, "r"));
    type(b, 3, "c");
    await Promise.resolve();
    expect(io.stored.get(DOC)!.updates).toEqual(seen);
    expect(seen).toHaveLength(4);
    const rebuilt = new Y.Doc();
    for (const u of io.stored.get(DOC)!.updates) Y.applyUpdate(rebuilt, u);
    expect(Y.encodeStateAsUpdate(rebuilt)).toEqual(Y.encodeStateAsUpdate(b.doc));
    expect(rebuilt.getText("content").toString()).toBe("rabc");
  });

  it("an edit made in the task that closes the note is in the log the next opening reads", async () => {
    const io = memoryIo({ [PATH]: "" });
    const b = await open(io);
    const seen = recordUpdates(b);
    type(b, 0, "last words");
    b.destroy();
    const reopening = open(io);
    expect(io.stored.get(DOC)!.updates).toEqual(seen);
    expect((await reopening).serialize()).toBe("last words");
  });
});

describe("undo history", () => {
  it("keeps the newest 500 steps; the 501st drops the oldest", async () => {
    const io = memoryIo({ [PATH]: "" });
    const b = await open(io);
    for (let i = 0; i < 501; i++) {
      type(b, b.text.length, i === 0 ? "F" : "x");
      b.undoManager.stopCapturing();
    }
    expect(b.undoDepth).toBe(500);
    while (b.undoManager.canUndo()) b.undoManager.undo();
    expect(b.serialize()).toBe("F");
  });

  it("does not undo changes from the file or from the server", async () => {
    const io = memoryIo({ [PATH]: "base" });
    const b = await open(io);
    io.files.set(PATH, "base+disk");
    await b.ingestNow();
    expect(b.undoDepth).toBe(0);
  });
});
