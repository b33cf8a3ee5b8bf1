// @vitest-environment node
// The registry against the team-server double, with the vault's disk held
// in memory behind the fake native commands. "Another member" is a second
// client acting on the same server vault.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { signUpWithTeam } from "../../testkit/teamSeed";
import { docIdOf, relPathOf } from "../../server/records";
import { ServerClient } from "../../server/ServerClient";
import { doubleInstalled, startDouble, type RunningDouble } from "../../server/testDouble";
import { ORPHAN_REASONS } from "./inbound/step";
import { installMemoryDisk, type DiskInit, type MemoryDisk } from "./registryTestKit";
import { VaultRegistry, type InboundHost } from "./vaultRegistry";
import { sleepUnlessAborted } from "../core/retry";
import { VaultScopeManager, type VaultScope } from "../core/vaultScope";

const stamp = `${process.pid}-${Date.now()}`;
// The double's switches beyond those its typed handle names.
type Faults = RunningDouble["faults"] & {
  delay(path: string | RegExp, ms: number, extra?: object): number;
  add(rule: Record<string, unknown>): number;
  list(): Array<{ id: number; hits: number }>;
};
const faults = () => srv.faults as Faults;
let srv: RunningDouble;
let counter = 0;
// Every device of a test is ended after it, so no late checkpoint write of
// one test lands in the next test's disk.
const devices: Device[] = [];

interface Device {
  api: ServerClient;
  other: ServerClient;
  orgId: string;
  disk: MemoryDisk;
  scopes: VaultScopeManager;
  scope: VaultScope;
  reg: VaultRegistry;
  log: string[];
  toasts: string[];
}

async function team() {
  const n = ++counter;
  const api = new ServerClient({ baseUrl: srv.url });
  const { orgId } = await signUpWithTeam(api, { name: `U${n}`, email: `u${n}-${stamp}@example.test`, team: { name: `T${n}`, slug: `t${n}-${stamp}` } });
  return { api, orgId, other: new ServerClient({ baseUrl: srv.url, token: api.getToken() }) };
}

function recordingHost(log: string[], disk: () => MemoryDisk): InboundHost {
  return {
    releaseDoc: async (docId) => void log.push(`release ${docId} @${disk().core.calls.length}`),
    notePathChanged: (docId, from, to) => void log.push(`moved ${docId} ${from} -> ${to}`),
    noteRemoved: (docId, path, trashPath) => void log.push(`removed ${docId} ${path} -> ${trashPath}`),
  };
}

async function device(init: DiskInit = {}, existing?: Awaited<ReturnType<typeof team>>): Promise<Device> {
  const t = existing ?? (await team());
  const disk = installMemoryDisk(init);
  const scopes = new VaultScopeManager();
  const scope = scopes.begin({ orgId: t.orgId, vaultPath: "/v", vaultEpoch: disk.epoch });
  const log: string[] = [];
  const toasts: string[] = [];
  const reg = new VaultRegistry(t.api, { scopes, retrySleep: async () => {}, toast: (x) => void toasts.push(x) });
  reg.setInboundHost(recordingHost(log, () => disk));
  const d = { ...t, disk, scopes, scope, reg, log, toasts };
  devices.push(d);
  return d;
}

const reconcile = (d: Device, seedIfEmpty = false) =>
  d.reg.reconcile({ organizationId: d.orgId, vaultName: "Team vault", seedIfEmpty });

async function serverNotes(d: Device): Promise<Record<string, string>> {
  const { notes } = await d.other.listNoteRegistry(d.reg.vaultId!);
  return Object.fromEntries(notes.map((n) => [relPathOf(n)!, docIdOf(n)!]));
}

// A bound device with these notes registered and, unless told otherwise, marked pushed.
async function synced(files: Record<string, string>, options: { pushed?: boolean } = {}) {
  const d = await device({ files });
  await reconcile(d);
  if (options.pushed !== false) for (const { docId } of d.reg.mappedNotes()) d.reg.markPushed(docId);
  return d;
}

const docOf = (d: Device, path: string) => d.reg.getMapping(path)!.docId;

describe.skipIf(!doubleInstalled)("the vault registry against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
  });
  afterAll(() => srv?.stop());
  afterEach(() => {
    for (const d of devices.splice(0)) d.scopes.end(), d.reg.reset();
    srv.faults.clear();
    vi.restoreAllMocks();
  });
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });

  describe("reconcile", () => {
    it("registers local folders shallowest first and the notes under their own ids, and keeps it all in the checkpoint", async () => {
      const d = await device({ files: { "a/b/one.md": "1", "a/two.md": "2", "top.txt": "t", "a/pic.png": "x" }, folders: ["a/b/c"] });
      expect(await reconcile(d)).toEqual({ seeded: false });
      const { folders } = await d.other.listFolderRegistry(d.reg.vaultId!);
      const byPath = Object.fromEntries(folders.map((f) => [f.path, f]));
      expect(Object.keys(byPath).sort()).toEqual(["a", "a/b", "a/b/c"]);
      expect([byPath["a/b"].parentId, byPath["a/b/c"].parentId]).toEqual([byPath.a.id, byPath["a/b"].id]);
      expect(await serverNotes(d)).toEqual({
        "a/b/one.md": d.disk.ids.get("a/b/one.md"),
        "a/two.md": d.disk.ids.get("a/two.md"),
        "top.txt": d.disk.ids.get("top.txt"),
      });
      expect(d.reg.getMapping("a/two.md")).toEqual({ vaultId: d.reg.vaultId, docId: d.disk.ids.get("a/two.md") });

      const stored = JSON.parse(d.disk.config!);
      // the notes' texts have not gone up yet: each is marked as made here
      expect(Object.keys(stored)).toEqual(["organizationId", "server", "serverVaultId", "docs", "folders", "pushed", "baseline", "createdHere"]);
      expect(stored.serverVaultId).toBe(d.reg.vaultId);
      expect(Object.keys(stored.baseline)).toHaveLength(3);
      expect([...stored.createdHere].sort()).toEqual(Object.values(stored.docs).sort());
      expect(d.reg.hasFailures()).toBe(false);
    });

    it.each([
      ["the checkpoint's vault when the organisation has it", "second", "second"],
      ["the first vault when the checkpoint names another", "elsewhere", "first"],
      ["the first vault without a checkpoint", null, "first"],
    ])("chooses %s", async (_, stampFor, expected) => {
      const t = await team();
      const first = await t.api.createVault({ name: "First", organizationId: t.orgId });
      const second = await t.api.createVault({ name: "Second", organizationId: t.orgId });
      const ids: Record<string, string> = { first: first.id, second: second.id, elsewhere: "no-such-vault" };
      const config = stampFor ? JSON.stringify({ serverVaultId: ids[stampFor], pushed: ["p1"], baseline: { p1: "gone.md" } }) : null;
      const d = await device({ config }, t);
      await reconcile(d);
      expect(d.reg.vaultId).toBe(ids[expected]);
      expect(d.scope.serverVaultId).toBe(ids[expected]);
      // what the checkpoint confirmed counts only for the vault it was written for
      expect(d.reg.isPushed("p1")).toBe(stampFor === expected);
    });

    it("keeps the attachment record in the checkpoint, and reads it back only for the same server vault", async () => {
      const d = await device({ files: { "a.md": "a" } });
      await reconcile(d);
      const record = d.reg.attachmentDigests();
      record.set("attachments/日本語 図.png", "d1");
      record.set("attachments/x.png", "d2");
      record.forget("attachments/x.png");
      await d.reg.flushCheckpoint();
      expect(JSON.parse(d.disk.config!).attachments).toEqual({ "attachments/日本語 図.png": "d1" });

      // the next start of the program reads it back
      const again = await device({ config: d.disk.config, files: { "a.md": "a" } }, d);
      await reconcile(again);
      expect([...again.reg.attachmentDigests().all()]).toEqual([["attachments/日本語 図.png", "d1"]]);
      const elsewhere = await device({ config: JSON.stringify({ ...JSON.parse(d.disk.config!), serverVaultId: "no-such-vault" }) }, d);
      await reconcile(elsewhere);
      expect(elsewhere.reg.attachmentDigests().all().size).toBe(0);

      // a late record from an ended scope lands nowhere
      const late = elsewhere.reg.attachmentDigests();
      elsewhere.scopes.begin({ orgId: elsewhere.orgId, vaultPath: "/other", vaultEpoch: elsewhere.disk.epoch + 1 });
      late.set("attachments/late.png", "d3");
      expect(elsewhere.reg.syncedAttachments.size).toBe(0);
    });

    it("creates the server vault when the organisation has none, and reports a refused creation", async () => {
      const d = await device();
      srv.faults.status("/api/vaults", 500, { method: "POST", times: 1, body: { message: "vaults are full" } });
      await expect(reconcile(d)).rejects.toThrow("No accessible note collection in this vault yet. vaults are full");
      await reconcile(d);
      const vaults = (await d.api.listVaults()).filter((v) => v.organizationId === d.orgId);
      expect(vaults.map((v) => [v.id, v.name])).toEqual([[d.reg.vaultId, "Team vault"]]);
    });

    it("refuses a partial tree", async () => {
      const d = await device({ files: { "a/x.md": "x" } });
      d.disk.core.handle("list_tree", () => ({
        id: "", name: "", path: "", isDir: true, childrenLoaded: true, modified: 0,
        children: [{ id: "a", name: "a", path: "a", isDir: true, children: [], childrenLoaded: false, modified: 0 }],
      }));
      await expect(reconcile(d)).rejects.toThrow('[registry] partial tree at "a" — refusing to reconcile');
    });

    it.each([
      ["an empty vault", {}, true],
      ["a vault with one folder", { folders: ["kept"] }, false],
    ])("starter content for %s: %s", async (_, init, seeded) => {
      const d = await device(init);
      expect(await reconcile(d, true)).toEqual({ seeded });
      expect(d.disk.files.has("Welcome.md")).toBe(seeded);
      if (seeded) expect(Object.keys(await serverNotes(d))).toContain("Welcome.md");
    });
  });

  describe("a first pass without a baseline", () => {
    it("writes the server's notes that are missing here, and nothing else from the server", async () => {
      const t = await team();
      const vault = await t.api.createVault({ name: "V", organizationId: t.orgId });
      const folder = await t.other.createFolder({ vaultId: vault.id, name: "shared", path: "shared", parentId: null });
      await t.other.createFolder({ vaultId: vault.id, name: "empty", path: "empty", parentId: null });
      const a = await t.other.createNote({ vaultId: vault.id, relPath: "shared/a.md", title: "a", folderId: folder.id });
      const b = await t.other.createNote({ vaultId: vault.id, relPath: "shared/b.md", title: "b", folderId: folder.id });
      const gone = await t.other.createNote({ vaultId: vault.id, relPath: "old.md", title: "old", folderId: null });
      await t.other.deleteNote(docIdOf(gone)!);
      const d = await device({ files: { "old.md": "mine" } }, t);
      d.disk.storeDoc(docIdOf(b)!, "stored here before");

      await reconcile(d);
      expect(d.disk.files.get("shared/a.md")).toBe("");
      expect(d.disk.files.get("shared/b.md")).toBe("stored here before");
      expect(d.disk.folders.has("empty")).toBe(false);
      expect(d.disk.files.get("old.md")).toBe("mine");
      expect(d.disk.callsOf("trash_note").concat(d.disk.callsOf("rename_path"), d.disk.callsOf("ensure_folder"))).toEqual([]);
      expect(d.reg.pathForDocId(docIdOf(a)!)).toBe("shared/a.md");
      expect(d.reg.baselineVaultId).toBe(vault.id);
    });
  });

  describe("notes missing on disk", () => {
    it.each([
      ["the text of its stored document", (d: Device, id: string) => d.disk.storeDoc(id, "Hello world"), "Hello world"],
      ["an empty file when nothing is stored", () => {}, ""],
    ])("are written back with %s", async (_, prepare, text) => {
      const d = await synced({ "n.md": "Hello world" });
      const id = docOf(d, "n.md");
      prepare(d, id);
      d.disk.files.delete("n.md");
      await d.reg.pull();
      expect(d.disk.files.get("n.md")).toBe(text);
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("are left missing, with a failure, when the stored document cannot be read", async () => {
      const d = await synced({ "n.md": "Hello" });
      d.disk.files.delete("n.md");
      d.disk.core.handle("load_yjs_state", () => {
        throw "database is locked";
      });
      await d.reg.pull();
      expect(d.disk.files.has("n.md")).toBe(false);
      expect(d.reg.failures()).toEqual([
        { kind: "materialize", path: "n.md", docId: docOf(d, "n.md"), reason: "database is locked", code: null },
      ]);
    });
  });

  describe("moves", () => {
    it("a move on the server only is followed on disk after the document was released", async () => {
      const d = await synced({ "x.md": "text" });
      const id = docOf(d, "x.md");
      await d.other.updateNote(id, { relPath: "moved/x.md", folderId: null });
      expect(await d.reg.pull()).toBe(true);
      expect([...d.disk.files.keys()]).toEqual(["moved/x.md"]);
      const renameAt = d.disk.core.calls.findIndex((c) => c.command === "rename_path");
      expect(d.log[0]).toMatch(new RegExp(`^release ${id} @(\\d+)$`));
      expect(Number(d.log[0].split("@")[1])).toBeLessThanOrEqual(renameAt);
      expect(d.log[1]).toBe(`moved ${id} x.md -> moved/x.md`);
      expect(d.reg.pathForDocId(id)).toBe("moved/x.md");
    });

    it("moved on both sides, the server's path wins", async () => {
      const d = await synced({ "x.md": "text" });
      const id = docOf(d, "x.md");
      d.disk.files.set("local/x.md", d.disk.files.get("x.md")!), d.disk.files.delete("x.md");
      d.disk.ids.set("local/x.md", d.disk.ids.get("x.md")!), d.disk.ids.delete("x.md");
      await d.other.updateNote(id, { relPath: "server/x.md", folderId: null });
      await d.reg.pull();
      expect([...d.disk.files.keys()]).toEqual(["server/x.md"]);
      expect(await serverNotes(d)).toEqual({ "server/x.md": id });
    });

    // Moves the disk as the tree does before it tells the registry.
    function moveOnDisk(d: Device, from: string, to: string) {
      const moved = (p: string) => (p === from || p.startsWith(`${from}/`) ? to + p.slice(from.length) : p);
      for (const [p, text] of [...d.disk.files]) if (moved(p) !== p) d.disk.files.delete(p), d.disk.files.set(moved(p), text);
      for (const [p, lid] of [...d.disk.ids]) if (moved(p) !== p) d.disk.ids.delete(p), d.disk.ids.set(moved(p), lid);
      if (d.disk.folders.delete(from)) d.disk.folders.add(to);
      return [...d.disk.files.keys()].sort();
    }

    it.each([
      ["note", "x.md", "y.md"],
      ["folder", "dir", "dir2"],
    ])("a %s move made here reaches the server and nothing moves back", async (_, from, to) => {
      const d = await synced({ "dir/x.md": "dir text", "x.md": "text" });
      const ids = d.reg.mappedNotes().map((m) => m.docId).sort();
      const files = moveOnDisk(d, from, to);
      await d.reg.renamePath(from, to);
      expect(d.reg.mappedNotes().map((m) => m.relPath).sort()).toEqual(files);
      await d.reg.pull();
      expect(Object.keys(await serverNotes(d)).sort()).toEqual(files);
      expect(Object.values(await serverNotes(d)).sort()).toEqual(ids);
      expect([...d.disk.files.keys()].sort()).toEqual(files);
      expect(d.disk.callsOf("rename_path")).toEqual([]);
    });

    // The tree's move and a move the watcher paired both end in renamePath.
    it.each([
      ["note", false, "x.md", "new/deeper/y.md"],
      ["folder", false, "dir", "new/deeper/dir"],
      ["folder", true, "dir", "new/deeper/dir"],
    ])("a %s moved into folders the server does not have yet lands under them there, as on disk (their first registration refused: %s)", async (kind, refused, from, to) => {
      const d = await synced({ "dir/x.md": "dir text", "x.md": "text" });
      const id = kind === "folder" ? d.reg.getFolderId(from)! : docOf(d, from);
      moveOnDisk(d, from, to);
      d.disk.folders.add("new");
      d.disk.folders.add("new/deeper");
      const parentOnServer = async () => {
        const { folders } = await d.other.listFolderRegistry(d.reg.vaultId!);
        const { notes } = await d.other.listNoteRegistry(d.reg.vaultId!);
        const byPath = new Map(folders.map((f) => [f.path, f]));
        const item = kind === "folder" ? folders.find((f) => f.id === id)?.parentId : notes.find((n) => docIdOf(n) === id)?.folderId;
        return {
          paths: [...byPath.keys()].sort(),
          chain: [byPath.get("new")?.parentId ?? null, byPath.get("new/deeper")?.parentId === byPath.get("new")?.id],
          underDeeper: item !== undefined && item !== null && item === byPath.get("new/deeper")?.id,
        };
      };
      const rule = refused ? srv.faults.status("/api/folders", 503, { method: "POST" }) : null;
      await d.reg.renamePath(from, to);
      if (rule !== null) {
        // nothing went up with no parent: the move waits for its folders
        expect(d.reg.pendingMoves()).toHaveLength(1);
        expect((await parentOnServer()).paths).toEqual(["dir"]);
        srv.faults.clear();
      } else {
        expect(await parentOnServer()).toMatchObject({ chain: [null, true], underDeeper: true });
        expect(d.reg.pendingMoves()).toEqual([]);
      }
      await d.reg.pull();
      const expectedFolders = kind === "folder" ? ["new", "new/deeper", "new/deeper/dir"] : ["dir", "new", "new/deeper"];
      expect(await parentOnServer()).toEqual({ paths: expectedFolders, chain: [null, true], underDeeper: true });
      expect(d.reg.pendingMoves()).toEqual([]);
      expect(d.reg.getMapping(kind === "folder" ? `${to}/x.md` : to)).not.toBeNull();
    });

    it.each([
      ["note", "x.md", "y.md", /^\/api\/notes\/.+/],
      ["folder", "dir", "dir2", /^\/api\/folders\/.+/],
    ])("a %s move the server refused stays pending: no copy comes back at the old path, none is made at the new one", async (kind, from, to, route) => {
      const d = await synced({ "dir/x.md": "dir text", "x.md": "text" });
      const before = await serverNotes(d);
      srv.faults.status(route, 503, { method: "PATCH" });
      const filesAfterMove = moveOnDisk(d, from, to);

      await d.reg.renamePath(from, to);
      for (let i = 0; i < 2; i++) await d.reg.pull();
      expect([...d.disk.files.keys()].sort()).toEqual(filesAfterMove);
      expect(await serverNotes(d)).toEqual(before);
      expect(d.reg.pendingMoves()).toHaveLength(1);
      expect(d.reg.failures().map((f) => [f.kind, f.path])).toEqual([[kind, to]]);
      const movedNote = from === "x.md" ? "y.md" : "dir2/x.md";
      expect(d.reg.getMapping(movedNote)?.docId).toBe(before[from === "x.md" ? "x.md" : "dir/x.md"]);

      srv.faults.clear();
      await d.reg.pull();
      expect(d.reg.pendingMoves()).toEqual([]);
      expect(Object.keys(await serverNotes(d)).sort()).toEqual(filesAfterMove);
      expect([...d.disk.files.keys()].sort()).toEqual(filesAfterMove);
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("a pending move gives way to a later move by another member", async () => {
      const d = await synced({ "x.md": "text" });
      const id = docOf(d, "x.md");
      srv.faults.status(/^\/api\/notes\/.+/, 503, { method: "PATCH", times: 1 });
      moveOnDisk(d, "x.md", "y.md");
      await d.reg.renamePath("x.md", "y.md");
      expect(d.reg.pendingMoves()).toHaveLength(1);
      await d.other.updateNote(id, { relPath: "z.md", folderId: null });
      await d.reg.pull();
      expect(d.reg.pendingMoves()).toEqual([]);
      expect(await serverNotes(d)).toEqual({ "z.md": id });
      expect([...d.disk.files.keys()]).toEqual(["z.md"]);
    });

    // Sync stops (the program closes, is killed, or the vault switches) and
    // starts again on the same disk with a new registry.
    async function restart(d: Device): Promise<void> {
      d.scopes.end();
      d.reg.reset();
      d.scope = d.scopes.begin({ orgId: d.orgId, vaultPath: "/v", vaultEpoch: d.disk.epoch });
      d.reg = new VaultRegistry(d.api, { scopes: d.scopes, retrySleep: async () => {}, toast: (x) => void d.toasts.push(x) });
      d.reg.setInboundHost(recordingHost(d.log, () => d.disk));
      await reconcile(d);
    }

    const storedRenames = (d: Device) => JSON.parse(d.disk.config!).pendingRenames;

    it.each([
      ["the server refused it", "note", "x.md", "y.md", /^\/api\/notes\/.+/],
      ["the server refused it", "folder", "dir", "dir2", /^\/api\/folders\/.+/],
      ["sync stopped while the call was under way", "note", "x.md", "y.md", /^\/api\/notes\/.+/],
      ["sync stopped while the call was under way", "folder", "dir", "dir2", /^\/api\/folders\/.+/],
    ])("when %s, a %s move is kept with the vault and sent again at the next start", async (how, kind, from, to, route) => {
      const d = await synced({ "dir/x.md": "dir text", "x.md": "text" });
      const ids = Object.values(await serverNotes(d)).sort();
      const files = moveOnDisk(d, from, to);
      if (how === "the server refused it") {
        srv.faults.status(route, 503, { method: "PATCH" });
        await d.reg.renamePath(from, to);
      } else {
        const rule = faults().delay(route, 400, { method: "PATCH", drop: true });
        void d.reg.renamePath(from, to);
        while (!faults().list().find((r) => r.id === rule)?.hits) await new Promise((r) => setTimeout(r, 5));
      }
      const id = kind === "folder" ? d.reg.getFolderId(to) : docOf(d, to);
      expect(storedRenames(d)).toEqual([{ kind, id, from, to }]);

      d.scopes.end();
      srv.faults.clear();
      await restart(d);
      expect(d.reg.pendingMoves()).toEqual([]);
      expect(d.reg.hasFailures()).toBe(false);
      expect([...d.disk.files.keys()].sort()).toEqual(files);
      expect(Object.keys(await serverNotes(d)).sort()).toEqual(files);
      expect(Object.values(await serverNotes(d)).sort()).toEqual(ids);
      // confirmed, the move is no longer kept
      expect(storedRenames(d)).toBeUndefined();
    });

    it.each([
      ["refused at once", false],
      ["refused when a pass sends it again", true],
    ])("a move to a path the server holds for another note keeps both under distinct names, reported (%s)", async (_, later) => {
      const d = await synced({ "x.md": "mine" });
      const mine = docOf(d, "x.md");
      if (later) srv.faults.status(/^\/api\/notes\/.+/, 503, { method: "PATCH", times: 1 });
      const theirs = docIdOf(await d.other.createNote({ vaultId: d.reg.vaultId!, relPath: "y.md", title: "y", folderId: null }))!;
      moveOnDisk(d, "x.md", "y.md");
      await d.reg.renamePath("x.md", "y.md");
      await d.reg.pull();
      await d.reg.pull();
      expect(Object.fromEntries(d.disk.files)).toEqual({ "y (2).md": "mine", "y.md": "" });
      expect(await serverNotes(d)).toEqual({ "y (2).md": mine, "y.md": theirs });
      expect(d.reg.pendingMoves()).toEqual([]);
      expect(d.reg.pathForDocId(mine)).toBe("y (2).md");
      expect(d.log).toContain(`moved ${mine} y.md -> y (2).md`);
      expect(d.toasts).toEqual(['"y.md" already exists on the server, so this device\'s note was kept beside it as "y (2).md".']);
      expect(d.reg.hasFailures()).toBe(false);
    });

    // Another program moves the file: the index knows the note at its new
    // path under a new identifier.
    function moveOutside(d: Device, from: string, to: string) {
      const text = d.disk.files.get(from)!;
      d.disk.files.delete(from);
      d.disk.ids.delete(from);
      d.disk.files.set(to, text);
    }

    it.each([
      ["under its identifier (the program was killed during the app's own move)", "text", true, false],
      ["by another program, with its stored text, beside an unrelated new note", "text", false, true],
      ["by another program, as an empty note", "", false, false],
    ])("a note moved %s is followed as a move by the next pass", async (_, text, keepId, addNew) => {
      const d = await synced({ "x.md": text, "keep.md": "k" });
      const id = docOf(d, "x.md");
      if (text) d.disk.storeDoc(id, text);
      if (keepId) moveOnDisk(d, "x.md", "moved/y.md");
      else moveOutside(d, "x.md", "moved/y.md");
      if (addNew) d.disk.files.set("new.md", "fresh");
      await d.reg.pull();
      const server = await serverNotes(d);
      expect(server["moved/y.md"]).toBe(id);
      expect(Object.keys(server).sort()).toEqual(["keep.md", "moved/y.md", ...(addNew ? ["new.md"] : [])].sort());
      const { notes } = await d.other.listNoteRegistry(d.reg.vaultId!);
      expect(notes.find((n) => docIdOf(n) === id)?.folderId).toBe(d.reg.getFolderId("moved"));
      expect(d.disk.files.has("x.md")).toBe(false);
      expect(d.log).toContain(`moved ${id} x.md -> moved/y.md`);
      expect(d.reg.hasFailures()).toBe(false);
      expect(d.reg.pendingMoves()).toEqual([]);
    });

    it.each([
      ["renamed in place", "dir2"],
      ["moved into a new folder", "new/dir"],
    ])("a folder %s by another program is followed as one move by the next pass", async (_, to) => {
      const d = await synced({ "dir/a.md": "a", "dir/sub/b.md": "b", "keep.md": "k" });
      const before = await serverNotes(d);
      const folder = d.reg.getFolderId("dir");
      const moved = (p: string) => (p === "dir" || p.startsWith("dir/") ? to + p.slice(3) : p);
      for (const [p, text] of [...d.disk.files]) d.disk.files.delete(p), d.disk.files.set(moved(p), text);
      d.disk.ids.clear();
      d.disk.folders = new Set([...d.disk.folders].map(moved));
      await d.reg.pull();
      await d.reg.pull();
      expect(await serverNotes(d)).toEqual({ [`${to}/a.md`]: before["dir/a.md"], [`${to}/sub/b.md`]: before["dir/sub/b.md"], "keep.md": before["keep.md"] });
      const { folders } = await d.other.listFolderRegistry(d.reg.vaultId!);
      const byId = new Map(folders.map((f) => [f.id, f]));
      expect(byId.get(folder!)?.path).toBe(to);
      expect(byId.get(folder!)?.parentId ?? null).toBe(to.includes("/") ? d.reg.getFolderId("new") : null);
      expect(folders.map((f) => f.path)).not.toContain("dir");
      expect([...d.disk.folders].filter((f) => f === "dir" || f.startsWith("dir/"))).toEqual([]);
      expect([...d.disk.files.keys()].sort()).toEqual([`${to}/a.md`, `${to}/sub/b.md`, "keep.md"].sort());
      expect(d.log).toContain(`moved ${before["dir/a.md"]} dir/a.md -> ${to}/a.md`);
      expect(d.reg.hasFailures()).toBe(false);
      expect(d.reg.pendingMoves()).toEqual([]);
    });

    it("a move the app makes while a pass is under way is not registered by that pass as a new note", async () => {
      const d = await synced({ "x.md": "text", "keep.md": "k" });
      const id = docOf(d, "x.md");
      moveOutside(d, "x.md", "m/y.md");
      // the pass waits on the new folder while the move's own call is slow
      faults().delay("/api/folders", 200, { method: "POST", times: 1 });
      faults().delay(/^\/api\/notes\/.+/, 500, { method: "PATCH", times: 1 });
      const pass = d.reg.pull();
      await new Promise((r) => setTimeout(r, 100));
      await d.reg.renamePath("x.md", "m/y.md");
      await pass;
      await d.reg.pull();
      expect(await serverNotes(d)).toEqual({ "keep.md": docOf(d, "keep.md"), "m/y.md": id });
      expect(d.reg.getMapping("m/y.md")?.docId).toBe(id);
      expect([...d.disk.files.keys()].sort()).toEqual(["keep.md", "m/y.md"]);
    });

    it("two empty notes moved by another program are not guessed between", async () => {
      const d = await synced({ "a.md": "", "b.md": "" });
      moveOutside(d, "a.md", "c.md");
      moveOutside(d, "b.md", "d.md");
      await d.reg.pull();
      expect(Object.keys(await serverNotes(d)).sort()).toEqual(["a.md", "b.md", "c.md", "d.md"]);
    });

    it("a folder moved to a path the server holds for another folder is kept beside it, with its notes", async () => {
      const d = await synced({ "dir/x.md": "mine" });
      const mine = docOf(d, "dir/x.md");
      const folder = d.reg.getFolderId("dir");
      const theirs = await d.other.createFolder({ vaultId: d.reg.vaultId!, name: "dir2", path: "dir2", parentId: null });
      moveOnDisk(d, "dir", "dir2");
      await d.reg.renamePath("dir", "dir2");
      await d.reg.pull();
      expect(Object.fromEntries(d.disk.files)).toEqual({ "dir2 (2)/x.md": "mine" });
      expect(d.disk.folders.has("dir2")).toBe(true);
      expect(await serverNotes(d)).toEqual({ "dir2 (2)/x.md": mine });
      const { folders } = await d.other.listFolderRegistry(d.reg.vaultId!);
      expect(Object.fromEntries(folders.map((f) => [f.path, f.id]))).toEqual({ dir2: theirs.id, "dir2 (2)": folder });
      expect(d.log).toContain(`moved ${mine} dir2/x.md -> dir2 (2)/x.md`);
      expect(d.toasts).toEqual(['"dir2" already exists on the server, so this device\'s folder was kept beside it as "dir2 (2)".']);
      expect(d.reg.pendingMoves()).toEqual([]);
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("a note carrying an identifier the server holds for another note is registered as a new note, and both are kept", async () => {
      const d = await synced({ "x.md": "original" });
      const id = docOf(d, "x.md");
      d.disk.files.set("copy.md", "original");
      d.disk.ids.set("copy.md", id);
      await d.reg.pull();
      const server = await serverNotes(d);
      expect(Object.keys(server).sort()).toEqual(["copy.md", "x.md"]);
      expect(server["x.md"]).toBe(id);
      expect(server["copy.md"]).not.toBe(id);
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("a move of a note the server no longer has is dropped, not kept pending", async () => {
      const d = await synced({ "x.md": "text" });
      await d.other.deleteNote(docOf(d, "x.md"));
      await d.reg.renamePath("x.md", "y.md");
      expect(d.reg.pendingMoves()).toEqual([]);
      expect(d.reg.getMapping("x.md")).not.toBeNull();
    });
  });

  describe("deletions and lost access from the server", () => {
    const deny = (d: Device, id: string) =>
      d.other.createShare({ resourceType: "file", resourceId: id, principalType: "org", permission: "denied" } as never);

    it.each([
      // what happened, pushed here, text on disk, expected
      ["deleted", true, "text", "trashed"],
      ["deleted", false, "text", "orphan"],
      ["deleted", false, "  \n", "trashed"],
      ["revoked", true, "text", "trashed"],
      ["revoked", false, "text", "orphan"],
    ] as const)("%s, pushed %s, file %j: %s", async (what, pushed, text, expected) => {
      const d = await synced({ "keep.md": "k", "n.md": text }, { pushed });
      const id = docOf(d, "n.md");
      if (what === "deleted") await d.other.deleteNote(id);
      else await deny(d, id);
      await d.reg.pull();
      if (expected === "trashed") {
        const [trashPath] = [...d.disk.trash.keys()];
        expect(trashPath).toMatch(/^\.context\/trash\/\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\/n\.md$/);
        expect(d.disk.files.has("n.md")).toBe(false);
        expect(d.log).toContain(`removed ${id} n.md -> ${trashPath}`);
        expect(d.reg.baselineDocs.has(id)).toBe(false);
        expect(d.reg.hasFailures()).toBe(false);
      } else {
        expect(d.disk.files.get("n.md")).toBe(text);
        expect(d.reg.failures()).toEqual([{ kind: "orphan", path: "n.md", docId: id, reason: ORPHAN_REASONS[what], code: null }]);
      }
      // neither kind is registered again
      expect(Object.keys(await serverNotes(d))).toEqual(["keep.md"]);
    });

    it.each([
      ["its notes confirmed here: the folder goes after them", true, false],
      ["an unconfirmed note left in it: the folder stays, and is not registered a second time", false, true],
    ])("a folder denied to the team, %s", async (_, pushed, stays) => {
      const d = await synced({ "plans/q.md": "text", "keep.md": "k" }, { pushed });
      const folderId = d.reg.getFolderId("plans")!;
      await d.other.createShare({ resourceType: "folder", resourceId: folderId, principalType: "org", permission: "denied" } as never);
      await d.reg.pull();
      await d.reg.pull();
      expect(d.disk.files.has("plans/q.md")).toBe(stays);
      expect(d.disk.folders.has("plans")).toBe(stays);
      await d.other.revokeShare([...srv.state.shares.values()].find((sh) => sh.resourceId === folderId)!.id);
      const { folders } = await d.other.listFolderRegistry(d.reg.vaultId!);
      expect(folders.map((f) => f.path)).toEqual(["plans"]);
    });

    it("a deleted note whose local copy is gone too trashes nothing and is not written back", async () => {
      const d = await synced({ "n.md": "text", "keep.md": "k" });
      await d.other.deleteNote(docOf(d, "n.md"));
      d.disk.files.delete("n.md");
      await d.reg.pull();
      expect(d.disk.trash.size).toBe(0);
      expect(d.disk.files.has("n.md")).toBe(false);
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("without a tombstone list a note gone from the listing is kept and not registered again", async () => {
      const d = await synced({ "n.md": "text", "keep.md": "k" });
      await deny(d, docOf(d, "n.md"));
      const { notes } = await d.other.listNoteRegistry(d.reg.vaultId!);
      faults().add({ path: "/api/notes", method: "GET", status: 200, body: { notes } });
      await d.reg.pull();
      expect(d.disk.files.get("n.md")).toBe("text");
      expect(d.disk.trash.size).toBe(0);
      srv.faults.clear();
      expect(Object.keys(await serverNotes(d))).toEqual(["keep.md"]);
    });

    it.each([
      ["deleted here", false, false],
      ["deleted here, a pass between", false, true],
      ["deleted on the server and gone here too, a pass between", true, true],
      ["deleted on the server and trashed here", true, true],
    ])("a new note at the path of a note %s is registered as a new note", async (how, byOther, passBetween) => {
      const d = await synced({ "n.md": "old", "keep.md": "k" });
      const old = docOf(d, "n.md");
      if (byOther) await d.other.deleteNote(old);
      else await d.reg.deletePath("n.md");
      if (!how.endsWith("trashed here")) d.disk.files.delete("n.md"), d.disk.ids.delete("n.md");
      if (passBetween) await d.reg.pull();
      expect(d.disk.files.has("n.md")).toBe(false);
      d.disk.files.set("n.md", "a new note");
      await d.reg.pull();
      await d.reg.pull();
      const server = await serverNotes(d);
      expect(Object.keys(server).sort()).toEqual(["keep.md", "n.md"]);
      expect(server["n.md"]).not.toBe(old);
      expect(d.reg.getMapping("n.md")?.docId).toBe(server["n.md"]);
      expect(d.disk.files.get("n.md")).toBe("a new note");
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("one trash stamp serves the whole step", async () => {
      const d = await synced({ "a.md": "a", "b/c.md": "c", "keep.md": "k" });
      await d.other.deleteNote(docOf(d, "a.md"));
      await d.other.deleteNote(docOf(d, "b/c.md"));
      await d.reg.pull();
      const stamps = new Set([...d.disk.trash.keys()].map((p) => p.split("/")[2]));
      expect([d.disk.trash.size, stamps.size]).toEqual([2, 1]);
    });

    it("a folder deleted on the server is removed here when empty and forgotten", async () => {
      const d = await synced({ "gone/x.md": "x", "keep.md": "k" });
      await d.other.deleteFolder(d.reg.getFolderId("gone")!);
      await d.reg.pull();
      expect(d.disk.folders.has("gone")).toBe(false);
      expect(d.reg.getFolderId("gone")).toBeNull();
    });
  });

  describe("the mass-change guards", () => {
    const files = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`n${String(i).padStart(3, "0")}.md`, `note ${i}`]));

    it.each([
      // baseline, deletions, trashed
      [10, 5, 5],
      [10, 6, 0],
      [200, 40, 40],
      [200, 41, 0],
    ])("baseline %i, %i deletions: %i trashed", async (n, deletions, trashed) => {
      const d = await synced(files(n));
      const doomed = Object.keys(files(n)).slice(0, deletions);
      for (const p of doomed) await d.other.deleteNote(docOf(d, p));
      await d.reg.pull();
      expect(d.disk.trash.size).toBe(trashed);
      const refused = d.reg.failures().filter((f) => f.kind === "inbound");
      expect(refused).toHaveLength(deletions - trashed);
      if (trashed === 0) {
        const limit = n === 10 ? 5 : 40;
        expect(refused[0].reason).toBe(`refused: ${deletions} deletions in one pass exceeds the ${limit} safety limit`);
      }
      // refused ones stay on disk and are not registered again
      expect(Object.keys(await serverNotes(d))).toHaveLength(n - deletions);
    }, 30_000);

    it.each([
      [10, 20, 20],
      [10, 21, 0],
    ])("baseline %i, %i moves on the server: %i followed", async (n, moves, followed) => {
      const d = await synced(files(Math.max(n, moves)));
      const moving = Object.keys(files(Math.max(n, moves))).slice(0, moves);
      for (const p of moving) await d.other.updateNote(docOf(d, p), { relPath: `moved/${p}`, folderId: null });
      await d.reg.pull();
      expect(d.disk.callsOf("rename_path")).toHaveLength(followed);
      const total = Math.max(n, moves);
      expect(Object.keys(await serverNotes(d))).toHaveLength(total);
    }, 30_000);
  });

  describe("unsafe paths from the server", () => {
    it.each([["notes/.hidden.md"], ["node_modules/x.md"], [`${"a/".repeat(512)}x.md`.slice(-1025)], ["notes/a.pdf"]])(
      "%s is neither mapped nor written",
      async (bad) => {
        const t = await team();
        const vault = await t.api.createVault({ name: "V", organizationId: t.orgId });
        const note = await t.other.createNote({ vaultId: vault.id, relPath: "fine.md", title: "f", folderId: null });
        srv.state.notes.get(docIdOf(note)!).relPath = bad;
        const d = await device({}, t);
        await reconcile(d);
        expect(d.disk.callsOf("write_note_if_missing")).toEqual([]);
        expect(d.reg.getMapping(bad)).toBeNull();
        expect(d.reg.failures()).toEqual([
          { kind: "inbound", path: bad, docId: docIdOf(note), reason: "unsafe path from server", code: null },
        ]);
      },
    );

    it("a move to an unsafe path and an unsafe server folder are refused and recorded", async () => {
      const d = await synced({ "x.md": "x" });
      const id = docOf(d, "x.md");
      srv.state.notes.get(id).relPath = ".git/x.md";
      const folder = await d.other.createFolder({ vaultId: d.reg.vaultId!, name: "f", path: "f", parentId: null });
      srv.state.folders.get(folder.id).path = ".git/hooks";
      await d.reg.pull();
      expect([...d.disk.files.keys()]).toEqual(["x.md"]);
      expect([...d.disk.folders]).toEqual([]);
      expect(d.reg.failures().map((f) => [f.path, f.reason])).toEqual(
        expect.arrayContaining([
          [".git/hooks", "unsafe folder path from server"],
          [".git/x.md", "unsafe path from server"],
        ]),
      );
    });
  });

  describe("local operations", () => {
    it("registerNote maps a note once; a conflict without a code is a document id conflict", async () => {
      const d = await synced({});
      const first = await d.reg.registerNote("Plan.MD", "Plan", "plan-id");
      expect(first).toEqual({ vaultId: d.reg.vaultId, docId: "plan-id" });
      expect(await d.reg.registerNote("Plan.MD", "Plan", "plan-id")).toEqual(first);
      srv.faults.status("/api/notes", 409, { method: "POST", body: { message: "taken" } });
      expect(await d.reg.registerNote("b.md", "B", "b-id")).toBeNull();
      expect(d.reg.failures().at(-1)).toEqual({ kind: "note", path: "b.md", docId: "b-id", reason: "409: taken", code: "doc_id_conflict" });
      expect(d.reg.getMapping("b.md")).toBeNull();
    });

    it("registerFolder answers the folder id and maps it; a server failure is a record", async () => {
      const d = await synced({});
      const id = await d.reg.registerFolder("New Folder", "New Folder");
      expect(id).toBe(d.reg.getFolderId("New Folder"));
      srv.faults.status("/api/folders", 500, { method: "POST" });
      expect(await d.reg.registerFolder("Other", "Other")).toBeNull();
      expect(d.reg.failures().at(-1)).toMatchObject({ kind: "folder", path: "Other", code: "INJECTED" });
    });

    it.each([
      ["the server already forgot it (404)", async (d: Device) => d.other.deleteNote(docOf(d, "x.md")), true],
      ["the server fails (500)", async () => void srv.faults.status(/^\/api\/notes\//, 500, { method: "DELETE" }), false],
    ])("deletePath when %s", async (_, prepare, done) => {
      const d = await synced({ "x.md": "x" });
      const id = docOf(d, "x.md");
      await prepare(d);
      const outcome = await d.reg.deletePath("x.md").then(() => "ok", (e) => e);
      expect(outcome === "ok").toBe(done);
      expect(d.reg.getMapping("x.md")?.docId ?? null).toBe(done ? null : id);
      expect(d.reg.isPushed(id)).toBe(!done);
    });

    it("deleting a folder drops every mapping below it", async () => {
      const d = await synced({ "f/a.md": "a", "f/g/b.md": "b", "c.md": "c" });
      await d.reg.deletePath("f");
      expect(d.reg.mappedNotes().map((m) => m.relPath)).toEqual(["c.md"]);
      expect([d.reg.getFolderId("f"), d.reg.getFolderId("f/g")]).toEqual([null, null]);
    });

    it("setColor updates a mapped folder or note and answers false for an unmapped path", async () => {
      const d = await synced({ "f/a.md": "a" });
      expect(await d.reg.setColor("f", "#ff0000")).toBe(true);
      expect(await d.reg.setColor("f/a.md", "#00ff00")).toBe(true);
      expect(await d.reg.setColor("nope.md", "#00ff00")).toBe(false);
      const colors: Record<string, string>[] = [];
      d.reg.setColorListener((c) => void colors.push(c));
      await d.reg.pull();
      expect(colors).toEqual([{ f: "#ff0000", "f/a.md": "#00ff00" }]);
    });

    it("a frozen root shows its toast once per path and records the code", async () => {
      const d = await synced({ "f/a.md": "a" });
      await d.api.updateVaultSettings(d.reg.vaultId!, { rootFrozen: true });
      d.disk.files.set(`root-${stamp}.md`, "r");
      await d.reg.pull();
      await d.reg.pull();
      expect(d.reg.failures().map((f) => f.code)).toEqual(["root_frozen"]);
      expect(d.toasts).toEqual([`"root-${stamp}.md" can't sync — this vault's root is frozen. Move it into a folder to sync it.`]);
    });
  });

  describe("stale and late work", () => {
    it("a pass whose scope ended while the server answered late writes nothing", async () => {
      const d = await synced({ "x.md": "x" });
      d.disk.files.delete("x.md");
      d.disk.files.set("new.md", "n");
      const callsBefore = d.disk.core.calls.length;
      const configBefore = d.disk.config;
      faults().delay("/api/notes", 300, { method: "GET", times: 1 });
      const pass = d.reg.pull();
      await new Promise((r) => setTimeout(r, 100));
      d.scopes.end();
      expect(await pass).toBe(false);
      await d.reg.flushCheckpoint();
      const after = d.disk.core.calls.slice(callsBefore).map((c) => c.command);
      expect(after.filter((c) => c !== "list_tree")).toEqual([]);
      expect(d.disk.config).toBe(configBefore);
      expect(Object.keys(await serverNotes(d))).toEqual(["x.md"]);
    });

    it("a registration answered after the scope ended maps nothing", async () => {
      const d = await synced({});
      faults().delay("/api/notes", 200, { method: "POST", times: 1 });
      const registering = d.reg.registerNote("late.md", "late", "late-id");
      await new Promise((r) => setTimeout(r, 50));
      d.scopes.end();
      expect(await registering).toBeNull();
      expect(d.reg.getMapping("late.md")).toBeNull();
    });

    it("a vault that changed under the inbound step ends it quietly", async () => {
      const d = await synced({ "a.md": "a", "b.md": "b" });
      await d.other.updateNote(docOf(d, "a.md"), { relPath: "m/a.md", folderId: null });
      await d.other.updateNote(docOf(d, "b.md"), { relPath: "m/b.md", folderId: null });
      d.reg.setInboundHost({ releaseDoc: async () => void (d.disk.epoch += 1), notePathChanged() {}, noteRemoved() {} });
      await d.reg.pull();
      expect(d.disk.callsOf("rename_path")).toHaveLength(1);
      expect(d.reg.failures().filter((f) => f.kind === "inbound")).toEqual([]);
    });

    it("a registration that keeps failing on the server is a failure record after three attempts", async () => {
      const d = await device({ folders: ["f"] });
      const rule = srv.faults.status("/api/folders", 503, { method: "POST" });
      await reconcile(d);
      const hits = faults().list().find((r) => r.id === rule)?.hits;
      expect(hits).toBe(3);
      expect(d.reg.failures()).toEqual([{ kind: "folder", path: "f", docId: null, reason: expect.stringMatching(/^503: /), code: "INJECTED" }]);
      expect(d.reg.getFolderId("f")).toBeNull();
    });

    it("a registration waiting to try the server again stops waiting when the scope ends", async () => {
      const d = await device({ folders: ["f"] });
      // a minute between attempts, cut short only by the scope's end
      const reg = new VaultRegistry(d.api, { scopes: d.scopes, retrySleep: (_ms, signal) => sleepUnlessAborted(60_000, signal) });
      const rule = srv.faults.status("/api/folders", 503, { method: "POST" });
      const binding = reg.reconcile({ organizationId: d.orgId, vaultName: "Team vault", seedIfEmpty: false }).then(
        () => "ended",
        () => "ended",
      );
      while (!faults().list().find((r) => r.id === rule)?.hits) await new Promise((r) => setTimeout(r, 10));
      d.scopes.end();
      expect(await Promise.race([binding, sleepUnlessAborted(3_000).then(() => "still waiting")])).toBe("ended");
      expect(faults().list().find((r) => r.id === rule)?.hits).toBe(1);
      reg.reset();
    });
  });

  it("an idle pass rewrites no unchanged checkpoint and announces no map change; a change is both", async () => {
    const d = await synced({ "x.md": "x" });
    await d.reg.pull();
    let announced = 0;
    d.reg.setMapListener(() => announced++);
    const writes = d.disk.callsOf("set_vault_config").length;
    await d.reg.pull();
    expect(d.disk.callsOf("set_vault_config")).toHaveLength(writes);
    expect(announced).toBe(0);
    d.disk.files.set("y.md", "y");
    await d.reg.pull();
    expect(d.disk.callsOf("set_vault_config").length).toBeGreaterThan(writes);
    expect(announced).toBeGreaterThan(0);
    expect(Object.keys(JSON.parse(d.disk.config!).docs).sort()).toEqual(["x.md", "y.md"]);
  });

  it("an idle pass builds no checkpoint; a pass that moves the baseline builds it again at its end", async () => {
    const d = await synced({ "x.md": "x" });
    await d.reg.pull();
    const stringify = vi.spyOn(JSON, "stringify");
    const built = () => stringify.mock.calls.filter(([v]) => typeof v === "object" && v !== null && "docs" in v).length;
    await d.reg.pull();
    expect(built()).toBe(0);
    d.disk.files.set("y.md", "y");
    await d.reg.pull();
    expect(built()).toBe(2);
    expect(Object.keys(JSON.parse(d.disk.config!).baseline)).toHaveLength(2);
  });

  it("pulls run one after another and each caller gets its own answer", async () => {
    const d = await synced({ "x.md": "x" });
    d.disk.files.delete("x.md");
    const order: string[] = [];
    const first = d.reg.pull().then((v) => (order.push("first"), v));
    const second = d.reg.pull().then((v) => (order.push("second"), v));
    expect(await Promise.all([first, second])).toEqual([true, false]);
    expect(order).toEqual(["first", "second"]);
    d.disk.core.handle("list_tree", () => {
      throw "tree unavailable";
    });
    await expect(d.reg.pull()).rejects.toBe("tree unavailable");
  });
});
