// @vitest-environment node
// Push runs against the team-server double: real per-note sessions over
// sockets on 127.0.0.1, documents from a document store over an in-memory vault.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { signUpWithTeam } from "../../testkit/teamSeed";
import { memoryIo, type MemoryIo } from "../../bridge/memoryIo";
import { docIdOf } from "../../server/records";
import { ServerClient } from "../../server/ServerClient";
import { doubleInstalled, nodeWebSocket, startDouble, type RunningDouble } from "../../server/testDouble";
import { ContentPushRun, type ContentPushOptions } from "./contentPushRun";
import { NoteSyncSession } from "../session/noteSyncSession";
import { storedText, storeText } from "../docs/storeTestKit";
import { VaultDocStore } from "../docs/vaultDocStore";

let srv: RunningDouble;
let owner: ServerClient;
let vaultId: string;
let WebSocketPolyfill: unknown;
const stamp = `${process.pid}-${Date.now()}`;
let noteCount = 0;
const stores: VaultDocStore[] = [];

// One vault on this device: its files, its stored documents, the registry's pushed set.
function device(files: Record<string, string>, onConnect?: (docId: string) => void) {
  const io = memoryIo(files);
  const store = new VaultDocStore({ io, setTimeoutImpl: io.setTimeout!, clearTimeoutImpl: io.clearTimeout! });
  stores.push(store);
  const pushed = new Set<string>();
  // document id -> the base of this device's unjoined changes ("" for a placeholder it wrote)
  const bases = new Map<string, string>();
  const trashed: Array<{ docId: string; path: string; movedTo: string }> = [];
  const sessions: NoteSyncSession[] = [];
  const options = (notes: Array<{ docId: string; relPath: string }>, extra: Partial<ContentPushOptions> = {}): ContentPushOptions => ({
    vaultId,
    notes,
    isPushed: (id) => pushed.has(id),
    markPushed: (id) => pushed.add(id),
    deps: {
      acquire: (docId, path) => store.promote(docId, path, { pin: true, markRecent: false }),
      release: (docId) => store.release(docId),
      connect: ({ docId, doc }) => {
        const s = new NoteSyncSession({ api: owner, doc, docId, vaultId, WebSocketPolyfill });
        sessions.push(s);
        onConnect?.(docId);
        return s;
      },
      readFile: (p) => io.readFile(p),
      writeFile: (p, t) => io.writeFileAtomic(p, t),
      async trashFile(path) {
        const text = await io.readFile(path);
        const movedTo = `.context/trash/t/${path}`;
        io.files.delete(path);
        io.files.set(movedTo, text);
        return movedTo;
      },
      onTrashed: (docId, path, movedTo) => trashed.push({ docId, path, movedTo }),
      localBase: (docId) => bases.get(docId) ?? null,
      onJoined: (docId) => void bases.delete(docId),
    },
    ...extra,
  });
  const run = (notes: Array<{ docId: string; relPath: string }>, extra: Partial<ContentPushOptions> = {}) =>
    new ContentPushRun(options(notes, extra));
  return { io, store, pushed, bases, trashed, sessions, run };
}

async function serverNote(text = ""): Promise<{ docId: string; relPath: string }> {
  noteCount += 1;
  const relPath = `P${noteCount}.md`;
  const docId = docIdOf(await owner.createNote({ vaultId, relPath, title: `P${noteCount}`, folderId: null }))!;
  if (text) await srv.state.setNoteText(docId, text);
  return { docId, relPath };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const writesTo = (io: MemoryIo, path: string) => io.writes.filter((w) => w.path === path).length;

describe.skipIf(!doubleInstalled)("ContentPushRun against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    WebSocketPolyfill = await nodeWebSocket();
    owner = new ServerClient({ baseUrl: srv.url });
    const { orgId } = await signUpWithTeam(owner, { name: "Owner", email: `push-${stamp}@example.test`, team: { name: "Team", slug: `push-${stamp}` } });
    vaultId = (await owner.createVault({ name: "Team", organizationId: orgId })).id;
  });
  afterEach(async () => {
    srv.faults.clear();
    vi.restoreAllMocks();
    for (const s of stores.splice(0)) await s.destroyAll();
  });
  afterAll(() => srv?.stop());

  it("pushes a note and then its change, and the server holds the text once", async () => {
    const note = await serverNote();
    const d = device({ [note.relPath]: "first line\n" });
    expect(await d.run([note]).run()).toEqual({ total: 1, pushed: 1, failed: 0, aborted: false, cancelled: false });
    expect(srv.state.noteText(note.docId)).toBe("first line\n");

    d.io.files.set(note.relPath, "first line\nsecond line\n");
    const result = await d.run([note], { force: true, ingestFromFile: true }).run();
    expect(result).toMatchObject({ total: 1, pushed: 1, failed: 0 });
    expect(srv.state.noteText(note.docId)).toBe("first line\nsecond line\n");
    expect(d.io.files.get(note.relPath)).toBe("first line\nsecond line\n");
    expect(d.pushed.has(note.docId)).toBe(true);
  });

  // A file that no stored document holds, against what the server has.
  it.each<[string, string, string, { server: string; file: string; trash: string | null }, boolean?]>([
    ["the server's copy is empty: the file seeds it once", "mine\n", "", { server: "mine\n", file: "mine\n", trash: null }],
    ["both hold the same text: they converge, nothing doubled", "same\n", "same\n", { server: "same\n", file: "same\n", trash: null }],
    ["they differ: the file goes to the trash before the server's text is written", "mine\n", "theirs\n", { server: "theirs\n", file: "theirs\n", trash: "mine\n" }],
    ["an empty placeholder gets the server's text", "", "theirs\n", { server: "theirs\n", file: "theirs\n", trash: null }],
    [
      "a placeholder typed into before the server answered: both texts, once each, on both sides",
      "mine\n",
      "theirs\n",
      { server: "theirs\nmine\n", file: "theirs\nmine\n", trash: null },
      true,
    ],
  ])("%s", async (_name, fileText, serverText, expected, placeholder) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const note = await serverNote(serverText);
    const d = device({ [note.relPath]: fileText });
    if (placeholder) d.bases.set(note.docId, "");
    const result = await d.run([note], { force: true, ingestFromFile: true }).run();
    expect(result).toMatchObject({ total: 1, pushed: 1, failed: 0 });
    expect(srv.state.noteText(note.docId)).toBe(expected.server);
    expect(d.io.files.get(note.relPath)).toBe(expected.file);
    expect(storedText(d.io, note.docId)).toBe(expected.server);
    const movedTo = `.context/trash/t/${note.relPath}`;
    expect(d.io.files.get(movedTo) ?? null).toBe(expected.trash);
    expect(d.trashed).toEqual(expected.trash === null ? [] : [{ docId: note.docId, path: note.relPath, movedTo }]);
    if (expected.trash !== null) expect(warn).toHaveBeenCalledWith(expect.stringContaining(`moved to ${movedTo}`));
  });

  // A new note's placeholder, pushed while both copies were still empty:
  // what is typed into it later is this device's own, joined with a
  // teammate's text that reached the server meanwhile.
  it("a placeholder pushed while both copies were empty joins what is typed into it later with a teammate's text", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const note = await serverNote();
    const d = device({ [note.relPath]: "" });
    d.bases.set(note.docId, "");
    expect(await d.run([note], { force: true, ingestFromFile: true }).run()).toMatchObject({ pushed: 1, failed: 0 });
    expect(d.bases.get(note.docId)).toBe("");
    d.io.files.set(note.relPath, "mine\n");
    await srv.state.setNoteText(note.docId, "theirs\n");
    expect(await d.run([note], { force: true, ingestFromFile: true }).run()).toMatchObject({ pushed: 1, failed: 0 });
    expect([srv.state.noteText(note.docId), d.io.files.get(note.relPath)]).toEqual(["theirs\nmine\n", "theirs\nmine\n"]);
    expect(d.trashed).toEqual([]);
    expect(warn).not.toHaveBeenCalledWith(expect.stringContaining("moved to"));
  });

  it("a stored seed never joined with the server's copy is joined with it: the server holds each line once", async () => {
    const note = await serverNote("shared\n");
    const d = device({ [note.relPath]: "shared\ntyped\n" });
    storeText(d.io, note.docId, "shared\ntyped\n");
    d.bases.set(note.docId, "shared\n");
    const result = await d.run([note]).run();
    expect(result).toMatchObject({ total: 1, pushed: 1, failed: 0 });
    expect(srv.state.noteText(note.docId)).toBe("shared\ntyped\n");
    expect(d.io.files.get(note.relPath)).toBe("shared\ntyped\n");
    expect(storedText(d.io, note.docId)).toBe("shared\ntyped\n");
  });

  // An empty placeholder edited while its push is connecting: the manager
  // takes the edit into the resident bridge, so the document holds it before
  // the run weighs the file against the server's text from another device.
  it("a file the document took in while the session connected is merged with the server's text, not trashed", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const note = await serverNote("theirs\n");
    let tookIn: Promise<boolean> | null = null;
    const d = device({ [note.relPath]: "" }, (docId) => {
      d.io.files.set(note.relPath, "mine\n");
      tookIn = d.store.peekResident(docId)!.ingestNow();
    });
    const result = await d.run([note], { force: true, ingestFromFile: true }).run();
    expect(await tookIn).toBe(true);
    expect(result).toMatchObject({ total: 1, pushed: 1, failed: 0 });
    const text = srv.state.noteText(note.docId);
    expect([...text.matchAll(/mine\n/g)]).toHaveLength(1);
    expect([...text.matchAll(/theirs\n/g)]).toHaveLength(1);
    expect(d.io.files.get(note.relPath)).toBe(text);
    expect(storedText(d.io, note.docId)).toBe(text);
    expect(d.trashed).toEqual([]);
    expect(d.io.files.has(`.context/trash/t/${note.relPath}`)).toBe(false);
    expect(warn).not.toHaveBeenCalledWith(expect.stringContaining("moved to"));
  });

  // An empty file beside a document with text: the user emptied it, or it is
  // still the placeholder this device wrote (and the document's text came
  // while its file write was lost).
  it.each([
    ["emptied by the user: pushed as empty, and it stays empty", false, ""],
    ["still this device's placeholder: the text is written back and the server keeps it", true, "kept text\n"],
  ])("a file %s", async (_name, placeholder, after) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const note = await serverNote();
    const d = device({ [note.relPath]: "kept text\n" });
    await d.run([note]).run();
    expect(srv.state.noteText(note.docId)).toBe("kept text\n");

    d.io.files.set(note.relPath, "");
    if (placeholder) d.bases.set(note.docId, "");
    const result = await d.run([note], { force: true, ingestFromFile: true, mustConnect: () => true }).run();
    expect(result).toMatchObject({ pushed: 1, failed: 0 });
    expect(d.io.files.get(note.relPath)).toBe(after);
    expect(storedText(d.io, note.docId)).toBe(after);
    await sleep(100);
    expect(srv.state.noteText(note.docId)).toBe(after);
  });

  it("a read-only note is neither seeded nor given the file's text, and still counts as pushed", async () => {
    const note = await serverNote();
    await owner.createShare({ resourceType: "file", resourceId: note.docId, principalType: "org", permission: "locked" });
    const d = device({ [note.relPath]: "local only\n" });
    const result = await d.run([note], { ingestFromFile: true }).run();
    expect(result).toMatchObject({ total: 1, pushed: 1, failed: 0 });
    expect(srv.state.noteText(note.docId)).toBe("");
    expect(d.io.files.get(note.relPath)).toBe("local only\n");
  });

  it("a note without access is a failure record, its file untouched, while the others are pushed", async () => {
    const notes = [await serverNote(), await serverNote(), await serverNote()];
    const denied = notes[1]!;
    await owner.createShare({ resourceType: "file", resourceId: denied.docId, principalType: "org", permission: "denied" });
    const d = device(Object.fromEntries(notes.map((n) => [n.relPath, `text of ${n.relPath}\n`])));
    const run = d.run(notes, { syncTimeoutMs: 1_500 });
    const result = await run.run();
    expect(result).toMatchObject({ total: 3, pushed: 2, failed: 1, aborted: false });
    expect(run.failedDocs()).toEqual([{ docId: denied.docId, relPath: denied.relPath, reason: expect.stringMatching(/initial sync|no access/) }]);
    expect(d.pushed.has(denied.docId)).toBe(false);
    expect(writesTo(d.io, denied.relPath)).toBe(0);
    for (const n of [notes[0]!, notes[2]!]) expect(srv.state.noteText(n.docId)).toBe(`text of ${n.relPath}\n`);
  });

  it("ten failures in a row stop the run with one warning, and no further note starts", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.spyOn(console, "error").mockImplementation(() => {});
    srv.faults.status("/api/sync-token", 500);
    const notes = [];
    for (let i = 0; i < 16; i++) notes.push(await serverNote());
    const d = device(Object.fromEntries(notes.map((n) => [n.relPath, "unsent\n"])));
    const run = d.run(notes, { syncTimeoutMs: 300 });
    const result = await run.run();
    expect(result).toMatchObject({ total: 16, pushed: 0, failed: 10, aborted: true, cancelled: false });
    // the pushes under way at the tenth end quietly; none starts after it
    expect(d.sessions.length).toBeGreaterThanOrEqual(10);
    expect(d.sessions.length).toBeLessThanOrEqual(13);
    expect(d.store.hotSize()).toBe(0);
    expect(warn.mock.calls.filter((c) => String(c[0]).includes("consecutive failures"))).toEqual([
      ["[upload] 10 consecutive failures — stopping the run for this vault"],
    ]);
    expect(d.pushed.size).toBe(0);
    for (const n of notes) expect(srv.state.noteText(n.docId)).toBe("");
  }, 20_000);

  it("the scope ending mid-run: the late server answer writes nothing", async () => {
    const note = await serverNote("theirs\n");
    const d = device({ [note.relPath]: "" });
    srv.faults.add({ path: "/api/sync-token", delayMs: 600 });
    let scopeEnded = false;
    const running = d.run([note], { force: true, ingestFromFile: true, shouldStop: () => scopeEnded }).run();
    await sleep(200);
    scopeEnded = true;
    expect(await running).toEqual({ total: 1, pushed: 0, failed: 0, aborted: false, cancelled: true });
    await sleep(300);
    expect(d.io.files.get(note.relPath)).toBe("");
    expect(writesTo(d.io, note.relPath)).toBe(0);
    expect(storedText(d.io, note.docId)).toBe("");
    expect(d.pushed.size).toBe(0);
    expect(d.store.hotSize()).toBe(0);
  });
});
