// @vitest-environment node
// The sync manager against the team-server double: the vault's disk and its
// stored documents in memory behind the fake native commands, real per-note
// sessions and the vault socket over 127.0.0.1. "Another member" is a second
// client on the same server vault.
import { createHash } from "node:crypto";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteBridge, type BridgeIo } from "../bridge/NoteBridge";
import { sha256Text } from "../bridge/sha256Text";
import type { FileChange } from "../commands/types";
import { docIdOf, relPathOf } from "../server/records";
import { ServerClient } from "../server/ServerClient";
import { doubleInstalled, nodeWebSocket, startDouble, type RunningDouble } from "../server/testDouble";
import type { Session } from "../store/types";
import { Awareness } from "y-protocols/awareness";
import { NoteSyncSession, type NoteSyncSessionOptions, type NoteSyncStatus } from "./noteSyncSession";
import { AttachmentReconciler } from "./attachmentReconciler";
import { serverBlobOf } from "./attachmentDiff";
import { installMemoryDisk, type MemoryDisk } from "./registryTestKit";
import type { VaultDocStore } from "./vaultDocStore";
import { VaultScopeManager } from "./vaultScope";
import { VaultSyncClient, type VaultSocket } from "./vaultSyncClient";
import { VaultSyncManager, type ManagedSession, type SyncManagerDeps } from "./vaultSyncManager";
import type { ChunkCallback } from "../voice/capture";
import { floatToPcm16 } from "../voice/pcm";
import { asContext, FakeAudioContext } from "../voice/testAudio";

const stamp = `${process.pid}-${Date.now()}`;
let srv: RunningDouble;
let WebSocketImpl: new (url: string) => WebSocket;
let counter = 0;
const managers: VaultSyncManager[] = [];
const bridges: NoteBridge[] = [];

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

async function until(what: string, test: () => boolean | Promise<boolean>, ms = 15_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

// The bridge's reach into the in-memory disk: files and stored documents.
function diskIo(disk: MemoryDisk): BridgeIo {
  return {
    readFile: async (path) => {
      const text = disk.files.get(path);
      if (text === undefined) throw new Error(`could not read ${path}: No such file or directory`);
      return text;
    },
    writeFileAtomic: async (path, text) => void disk.files.set(path, text),
    sha256: sha256Text,
    persistence: {
      loadState: async (docId) => ({ snapshot: disk.docs.get(docId) ?? null, updates: [], updateCount: 0 }),
      appendUpdate: async (docId, update) => {
        const had = disk.docs.get(docId);
        disk.docs.set(docId, had ? Y.mergeUpdates([had, update]) : update);
      },
      saveSnapshot: async (docId, snapshot) => void disk.docs.set(docId, snapshot),
    },
  };
}

// A socket closed while it connects reports an error the client no longer listens for.
function quietSocket(url: string): VaultSocket {
  const ws = new WebSocketImpl(url) as unknown as VaultSocket & { on(event: string, fn: () => void): void };
  ws.on("error", () => {});
  return ws;
}

async function team() {
  const n = ++counter;
  const api = new ServerClient({ baseUrl: srv.url });
  const user = await api.signUp({ name: `M${n}`, email: `m${n}-${stamp}@example.test`, password: "correct horse battery" });
  const org = await api.createOrganization({ name: `T${n}`, slug: `m${n}-${stamp}` });
  await api.setActiveOrganization(org.id);
  const vaultId = (await api.createVault({ name: "Team", organizationId: org.id })).id;
  const userId = (user as { user?: { id?: string } }).user?.id ?? (await api.getSession())?.user?.id;
  return { api, orgId: org.id, vaultId, userId: String(userId), other: new ServerClient({ baseUrl: srv.url, token: api.getToken() }) };
}

type Team = Awaited<ReturnType<typeof team>>;

interface Device {
  t: Team;
  disk: MemoryDisk;
  manager: VaultSyncManager;
  statuses: string[];
  session: Session;
}

function device(t: Team, files: Record<string, string>, extra: Partial<SyncManagerDeps> = {}, onDisk?: MemoryDisk): Device {
  // a restarted program finds the disk it left
  const disk = onDisk ?? installMemoryDisk({ files });
  const scopes = new VaultScopeManager();
  const manager = new VaultSyncManager({
    api: t.api,
    scopes,
    bridgeIo: () => diskIo(disk),
    manifest: () => ({ load: async () => [], save: async () => {} }),
    newSession: (o) => new NoteSyncSession({ ...o, WebSocketPolyfill: WebSocketImpl }),
    newVaultClient: (o) => new VaultSyncClient({ ...o, socketFactory: quietSocket }),
    newAttachments: () => null,
    closeEditorBridge: async () => {},
    ...extra,
  });
  managers.push(manager);
  const statuses: string[] = [];
  manager.setStatusListener((s) => void statuses.push(s));
  const session: Session = { user: { id: t.userId, name: "Me", email: "me@example.test" }, activeOrganizationId: t.orgId } as Session;
  return { t, disk, manager, statuses, session };
}

async function enable(d: Device) {
  const outcome = await d.manager.enable(d.session, { orgId: d.t.orgId, name: "Team", path: "/v", epoch: d.disk.epoch, seedIfEmpty: false });
  expect(outcome).toMatchObject({ ok: true });
}

// The editor's side of opening a note: the bridge under the id the manager
// names, without seeding from the file when the server will supply it.
async function openInEditor(d: Device, path: string) {
  const docId = await d.manager.documentIdFor(path, d.disk.ids.get(path) ?? "index-id");
  const bridge = await NoteBridge.open(diskIo(d.disk), { docId, path, seedFromFile: !d.manager.willSync(path) });
  bridges.push(bridge);
  const opened = await d.manager.openDoc(bridge, path);
  return { docId, bridge, opened };
}

async function serverNote(t: Team, relPath: string, text: string): Promise<string> {
  const docId = docIdOf(await t.other.createNote({ vaultId: t.vaultId, relPath, title: relPath, folderId: null }))!;
  if (text) await srv.state.setNoteText(docId, text);
  return docId;
}

// A session whose server the test answers by hand.
class ScriptedSession implements ManagedSession {
  readonly awareness: Awareness;
  status: NoteSyncStatus = "error";
  readOnly = false;
  isSynced = false;
  pending = false;
  private waiters: Array<() => void> = [];
  constructor(private readonly o: NoteSyncSessionOptions) {
    this.awareness = new Awareness(o.doc);
  }
  whenSynced(ms = 10_000): Promise<void> {
    if (this.isSynced) return Promise.resolve();
    return new Promise((r) => {
      this.waiters.push(r);
      setTimeout(r, ms);
    });
  }
  async whenFlushed(): Promise<boolean> {
    return true;
  }
  refreshAccess(): void {}
  destroy(): void {
    this.awareness.destroy();
  }
  answer({ readOnly }: { readOnly: boolean }): void {
    this.readOnly = readOnly;
    this.status = readOnly ? "read-only" : "synced";
    this.o.onStatus?.(this.status);
    this.isSynced = true;
    for (const w of this.waiters.splice(0)) w();
  }
}

// The manager's own timers, fired by the test.
function handTimers() {
  let next = 1;
  const armed = new Map<number, { fn: () => void; ms: number }>();
  return {
    setTimeout: (fn: () => void, ms: number) => (armed.set(next, { fn, ms }), next++),
    clearTimeout: (id: unknown) => void armed.delete(id as number),
    delays: () => [...armed.values()].map((t) => t.ms).sort((a, b) => a - b),
    fire(ms: number) {
      for (const [id, t] of [...armed]) if (t.ms === ms) armed.delete(id), t.fn();
    },
  };
}

const storeOf = (m: VaultSyncManager) => (m as unknown as { docStore: VaultDocStore | null }).docStore!;
const count = (text: string, part: string) => text.split(part).length - 1;

// A state-vector manifest that outlives the device, as the program's does across a restart.
function keptStateVectors() {
  const kept = new Map<string, Uint8Array>();
  const manifest = () => ({
    load: async () => [...kept].map(([docId, stateVector]) => ({ docId, stateVector })),
    save: async (entries: Array<[string, Uint8Array]>) => void entries.forEach(([docId, sv]) => kept.set(docId, sv)),
  });
  return { kept, manifest };
}

describe.skipIf(!doubleInstalled)("the sync manager against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    WebSocketImpl = await nodeWebSocket();
  });
  afterAll(() => srv?.stop());
  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
  });
  afterEach(async () => {
    for (const m of managers.splice(0)) await m.disable();
    for (const b of bridges.splice(0)) b.destroy();
    srv.faults.clear();
    vi.restoreAllMocks();
  });

  it("opens a mapped note under its document's id once the store has let go of its copy, and the server keeps one copy of the text", async () => {
    const t = await team();
    const docId = await serverNote(t, "shared.md", "From a teammate\n");
    const d = device(t, {});
    await enable(d);
    await until("the note's file", () => d.disk.files.get("shared.md") === "From a teammate\n");
    const store = storeOf(d.manager);
    await store.promote(docId, "shared.md", { pin: true });
    const { docId: opened, bridge, opened: result } = await openInEditor(d, "shared.md");
    expect(opened).toBe(docId);
    expect(store.peekResident(docId)).toBeNull();
    expect(bridge.text.toString()).toBe("From a teammate\n");
    await until("the session to sync", () => result.status === "synced" || d.statuses.at(-1) === "synced");
    bridge.edit((text) => text.insert(text.length, "Mine\n"));
    await until("the edit on the server", async () => (await srv.state.noteText(docId)) === "From a teammate\nMine\n");
    await sleep(300);
    expect(await srv.state.noteText(docId)).toBe("From a teammate\nMine\n");
  });

  // Each update from the vault socket ends in an idle moment; while a
  // teammate types that is every few hundred milliseconds.
  it("takes a teammate's typing without going over every note or rewriting the agreed moment per update", async () => {
    const t = await team();
    const files = Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`n${i}.md`, `Note ${i}\n`]));
    const d = device(t, files);
    await enable(d);
    const mapped = () => Object.keys(files).map((p) => d.manager.registry.getMapping(p)?.docId);
    await until("all pushed", () => mapped().every((id) => id !== undefined && d.manager.registry.isPushed(id)));
    const docId = mapped()[0]!;
    await sleep(200);

    const realNow = Date.now.bind(Date);
    let skew = 120_000;
    vi.spyOn(Date, "now").mockImplementation(() => realNow() + skew);
    const listed = vi.spyOn(d.manager.registry, "mappedNotes");
    const moments = new Set([d.manager.registry.filesAgreedAt]);
    let text = "Note 0\n";
    for (let i = 0; i < 8; i++) {
      skew += 1_000;
      text += `typed ${i}\n`;
      await srv.state.setNoteText(docId, text);
      await until("the typing on disk", () => d.disk.files.get("n0.md") === text);
      await sleep(50);
      moments.add(d.manager.registry.filesAgreedAt);
    }
    expect(listed).not.toHaveBeenCalled();
    // the start's moment, and at most one step on
    expect(moments.size).toBeLessThanOrEqual(2);
    expect(d.manager.registry.filesAgreedAt).toBeGreaterThan(realNow());
  });

  it("joins a late server's copy with the file's text typed on offline, without inserting the text a second time", async () => {
    const t = await team();
    const docId = await serverNote(t, "late.md", "Shared line\n");
    // the vault socket stays away, so no stored copy exists when the note opens
    srv.faults.status("/vault-sync", 503);
    const d = device(t, { "late.md": "Shared line\n" }, { openSyncWaitMs: 300 });
    await enable(d);
    expect(d.manager.registry.getMapping("late.md")?.docId).toBe(docId);
    const ruleSync = srv.faults.status("/sync", 503);
    const { bridge } = await openInEditor(d, "late.md");
    await until("the seed from the file", () => bridge.text.toString() === "Shared line\n");
    bridge.edit((text) => text.insert(text.length, "Typed offline\n"));
    expect(["read-only", "no-access"]).not.toContain(d.statuses.at(-1));
    srv.faults.clear();
    void ruleSync;
    await until("the server to take the typing", async () => (await srv.state.noteText(docId)) === "Shared line\nTyped offline\n", 40_000);
    await sleep(500);
    const server = await srv.state.noteText(docId);
    expect(count(server, "Shared line")).toBe(1);
    expect(bridge.text.toString()).toBe(server);
    await bridge.flushEgest();
    expect(d.disk.files.get("late.md")).toBe(server);
  }, 60_000);

  // Seeded from the file while the server was away and closed before it
  // answered: the stored seed is this device's own copy of the text the
  // server already holds, and must not be inserted beside it.
  it.each([
    ["closed", false],
    ["closed and opened again", true],
  ])("joins a note seeded offline and %s with the server's copy once it arrives, without doubling its text", async (_name, reopen) => {
    const t = await team();
    const docId = await serverNote(t, "late.md", "Shared line\n");
    srv.faults.status("/vault-sync", 503);
    srv.faults.status("/sync", 503);
    const d = device(t, { "late.md": "Shared line\n" }, { openSyncWaitMs: 200 });
    await enable(d);
    const first = await openInEditor(d, "late.md");
    await until("the seed from the file", () => first.bridge.text.toString() === "Shared line\n");
    first.bridge.edit((text) => text.insert(text.length, "Typed offline\n"));
    await first.bridge.flushEgest();
    d.manager.closeCurrent();
    first.bridge.destroy();
    await sleep(100);
    let bridge: NoteBridge | null = null;
    if (reopen) bridge = (await openInEditor(d, "late.md")).bridge;
    srv.faults.clear();
    const once = (text: string | undefined) => text !== undefined && count(text, "Shared line\n") === 1 && count(text, "Typed offline\n") === 1;
    await until("the typing on the server", async () => (await srv.state.noteText(docId)).includes("Typed offline\n"), 40_000);
    await sleep(1500);
    const server = await srv.state.noteText(docId);
    expect(server).toBe("Shared line\nTyped offline\n");
    if (bridge) {
      expect(bridge.text.toString()).toBe(server);
      await bridge.flushEgest();
    }
    expect(once(d.disk.files.get("late.md"))).toBe(true);
    expect(d.disk.trash.size).toBe(0);
  }, 60_000);

  it("moves a file that no stored document holds to the trash before the server's different text is written, and says where it went", async () => {
    const t = await team();
    const docId = await serverNote(t, "clash.md", "Server text\n");
    srv.faults.status("/vault-sync", 503);
    const trashed: string[] = [];
    const d = device(t, { "clash.md": "Local text\n" }, { onTrashed: (_id, path, movedTo) => void trashed.push(`${path} → ${movedTo}`) });
    await enable(d);
    expect(d.manager.registry.getMapping("clash.md")?.docId).toBe(docId);
    const { bridge } = await openInEditor(d, "clash.md");
    await until("the server's text in the note", () => bridge.text.toString() === "Server text\n");
    await bridge.flushEgest();
    expect(d.disk.files.get("clash.md")).toBe("Server text\n");
    expect([...d.disk.trash.values()]).toContain("Local text\n");
    expect(await srv.state.noteText(docId)).toBe("Server text\n");
    expect(trashed).toEqual([`clash.md → ${[...d.disk.trash.keys()][0]}`]);
  });

  it.each(["its push", "opening it", "opening it over a stored empty copy"])("joins what was typed into a placeholder before its document came with the server's text on %s: both once, on both sides, nothing trashed", async (how) => {
    const t = await team();
    const docId = await serverNote(t, "team.md", "From the team\n");
    // the document does not come over the vault socket before the typing
    srv.faults.status("/vault-sync", 503);
    const trashed: string[] = [];
    const d = device(t, {}, { onTrashed: (_id, path) => void trashed.push(path) });
    if (how.includes("stored empty")) {
      const emptied = new Y.Doc();
      emptied.getText("content").insert(0, "x");
      emptied.getText("content").delete(0, 1);
      d.disk.docs.set(docId, Y.encodeStateAsUpdate(emptied));
    }
    await enable(d);
    expect(d.disk.files.get("team.md")).toBe("");
    d.disk.files.set("team.md", "Typed here\n");
    if (how === "its push") d.manager.handleLocalFilesChanged([{ path: "team.md", kind: "modified" }]);
    else await openInEditor(d, "team.md");
    const both = (text: string | undefined) => text !== undefined && count(text, "From the team\n") === 1 && count(text, "Typed here\n") === 1;
    await until("both texts on the server", async () => both(await srv.state.noteText(docId)));
    srv.faults.clear();
    await until("the vault socket", () => d.manager.engineState()?.status === "synced");
    await sleep(1000);
    const server = await srv.state.noteText(docId);
    expect(both(server)).toBe(true);
    expect(d.disk.files.get("team.md")).toBe(server);
    expect([d.disk.trash.size, trashed]).toEqual([0, []]);
  });

  it.each(["", " after a restart"])("joins a teammate's text that reached the server before its own new note's text did%s: both once, on its disk and the server, nothing trashed", async (restart) => {
    const t = await team();
    // the note is registered, but its text cannot go up yet
    srv.faults.status("/sync", 503);
    srv.faults.status("/vault-sync", 503);
    const trashed: string[] = [];
    const onTrashed: SyncManagerDeps["onTrashed"] = (_id, path) => void trashed.push(path);
    let d = device(t, { "new.md": "Written here\n" }, { onTrashed });
    await enable(d);
    const docId = d.manager.registry.getMapping("new.md")?.docId;
    expect(docId).toBeTruthy();
    if (restart) {
      await d.manager.disable();
      d = device(t, {}, { onTrashed }, d.disk);
    }
    // a teammate who heard of the note from the registry typed into it first
    await srv.state.setNoteText(docId!, "From the team\n");
    srv.faults.clear();
    if (restart) await enable(d);
    else d.manager.handleLocalFilesChanged([{ path: "new.md", kind: "modified" }]);
    const both = (text: string | undefined) => text !== undefined && count(text, "From the team\n") === 1 && count(text, "Written here\n") === 1;
    await until("both texts on the server", async () => both(await srv.state.noteText(docId!)));
    await until("both texts on its disk", () => both(d.disk.files.get("new.md")));
    await sleep(1000);
    const server = await srv.state.noteText(docId!);
    expect(both(server)).toBe(true);
    expect(d.disk.files.get("new.md")).toBe(server);
    expect([d.disk.trash.size, trashed]).toEqual([0, []]);
  });

  // Attachments of a device kept in memory, reconciled through the team's client.
  function memoryAttachments(t: Team, attachments: Map<string, string>): SyncManagerDeps["newAttachments"] {
    const text = new TextDecoder();
    return (scope, vaultId) =>
      new AttachmentReconciler({
        isCurrent: () => scope.isCurrent(),
        listLocal: async () =>
          [...attachments].map(([relPath, content]) => ({ relPath, size: content.length, sha256: createHash("sha256").update(content).digest("hex") })),
        listServer: async () => (await t.api.listVaultBlobs(vaultId)).map(serverBlobOf).filter((b) => b !== null),
        readLocal: async (relPath) => {
          if (!attachments.has(relPath)) throw "No such file or directory (os error 2)";
          return new TextEncoder().encode(attachments.get(relPath));
        },
        writeLocal: async (relPath, bytes) => void attachments.set(relPath, text.decode(bytes)),
        uploadServer: (relPath, bytes, mime) => t.api.uploadBlob({ vaultId, relPath, bytes, mime }),
        downloadServer: (id) => t.api.downloadBlob(id),
      });
  }

  it("takes a teammate's new attachment while it runs, on the server's notice", async () => {
    const t = await team();
    const attachments = new Map<string, string>();
    const d = device(t, { "a.md": "A\n" }, { newAttachments: memoryAttachments(t, attachments) });
    await enable(d);
    await until("the vault socket", () => d.statuses.includes("synced"));
    await sleep(700); // the first pass and the pull after "synced" are behind it
    await t.other.uploadBlob({ vaultId: t.vaultId, relPath: "attachments/日本語 図.png", bytes: new TextEncoder().encode("PNG"), mime: "image/png" });
    await until("the teammate's attachment on disk", () => attachments.get("attachments/日本語 図.png") === "PNG", 5000);
  });

  it("takes a teammate's new attachment whose notice came while its vault socket was away, once the socket is back", async () => {
    const t = await team();
    const attachments = new Map<string, string>();
    const d = device(t, { "a.md": "A\n" }, { newAttachments: memoryAttachments(t, attachments) });
    srv.faults.status("/vault-sync", 503);
    await enable(d);
    await sleep(700); // the first pass is behind it
    await t.other.uploadBlob({ vaultId: t.vaultId, relPath: "attachments/away.png", bytes: new TextEncoder().encode("PNG"), mime: "image/png" });
    await sleep(300);
    expect(attachments.has("attachments/away.png")).toBe(false);
    srv.faults.clear();
    await until("the vault socket", () => d.statuses.includes("synced"));
    await until("the teammate's attachment on disk", () => attachments.get("attachments/away.png") === "PNG", 5000);
  });

  it("takes a teammate's new attachment after a pull that changed the registry, with no notice", async () => {
    const t = await team();
    const attachments = new Map<string, string>();
    const d = device(t, { "a.md": "A\n" }, { newAttachments: memoryAttachments(t, attachments) });
    srv.faults.status("/vault-sync", 503);
    await enable(d);
    await sleep(500);
    await t.other.uploadBlob({ vaultId: t.vaultId, relPath: "attachments/chart.png", bytes: new TextEncoder().encode("PNG"), mime: "image/png" });
    await serverNote(t, "theirs.md", "T\n");
    d.manager.handleRegistryChanged();
    await until("the teammate's note mapped", () => d.manager.registry.getMapping("theirs.md") !== null);
    await until("the teammate's attachment on disk", () => attachments.get("attachments/chart.png") === "PNG", 5000);
  });

  it("seeds an empty server copy from the file once", async () => {
    const t = await team();
    const d = device(t, { "mine.md": "Only here\n" });
    srv.faults.status("/vault-sync", 503);
    await enable(d);
    const docId = d.manager.registry.getMapping("mine.md")!.docId;
    await openInEditor(d, "mine.md");
    await until("the seed on the server", async () => (await srv.state.noteText(docId)) === "Only here\n");
    await sleep(500);
    expect(await srv.state.noteText(docId)).toBe("Only here\n");
    expect(d.disk.trash.size).toBe(0);
  });

  it("pushes a file another program emptied as empty, and it stays empty on disk and on the server", async () => {
    const t = await team();
    const d = device(t, { "keep.md": "Keep me\n" });
    await enable(d);
    const docId = d.manager.registry.getMapping("keep.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Keep me\n");
    // the run's own release of the note would retire the bridge taken here
    await until("the first run over", () => !d.manager["uploader"]?.isRunning());
    const bridge = await storeOf(d.manager).promote(docId, "keep.md", { pin: true });
    await until("the stored text", () => bridge.text.toString() === "Keep me\n");
    d.disk.files.set("keep.md", "");
    d.manager.handleLocalFilesChanged([{ path: "keep.md", kind: "modified" }]);
    await until("the server's copy emptied", async () => (await srv.state.noteText(docId)) === "");
    // the open note's text follows the server's on its own time under load
    await until("the stored text emptied", () => bridge.text.toString() === "");
    await sleep(1500);
    expect([d.disk.files.get("keep.md"), bridge.text.toString(), await srv.state.noteText(docId)]).toEqual(["", "", ""]);
  });

  // Typed in the editor while the server is away, then another note opened
  // (or the program closed): the change goes up when the server is back,
  // without the note being opened again, and "synced" waits for it.
  it.each(["the connection returns", "the program restarts"])("sends an offline edit of a closed note when %s", async (when) => {
    const t = await team();
    let d = device(t, { "a.md": "Base\n" });
    await enable(d);
    const docId = d.manager.registry.getMapping("a.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Base\n");
    await until("the vault socket", () => d.manager.engineState()?.status === "synced");
    srv.state.setUserOffline(t.userId, true);
    const { bridge } = await openInEditor(d, "a.md");
    await sleep(500);
    expect(d.manager.openSessionState()?.isSynced).toBe(false);
    bridge.edit((text) => text.insert(text.length, "Typed offline\n"));
    await bridge.flushEgest();
    // marked while the note is still open, so that a crash keeps it too
    expect(d.manager.registry.isPushed(docId)).toBe(false);
    d.manager.closeCurrent();
    bridge.destroy();
    // the checkpoint is written within a second
    await sleep(1200);
    if (when === "the program restarts") {
      await d.manager.disable();
      d = device(t, {}, {}, d.disk);
    }
    const claimedSynced: string[] = [];
    d.manager.setStatusListener((s) => {
      if (s === "synced") claimedSynced.push(srv.state.noteText(docId));
    });
    srv.state.setUserOffline(t.userId, false);
    if (when === "the program restarts") await enable(d);
    await until("the edit on the server", async () => (await srv.state.noteText(docId)) === "Base\nTyped offline\n", 30_000);
    await until("synced", () => d.manager.syncStatus() === "synced");
    expect(claimedSynced.length).toBeGreaterThan(0);
    expect(claimedSynced.filter((text) => text !== "Base\nTyped offline\n")).toEqual([]);
    expect(d.disk.files.get("a.md")).toBe("Base\nTyped offline\n");
  }, 60_000);

  // The tree's badges: after a restart every note the server confirmed reads
  // synced without being opened, and a note with an edit still waiting does not.
  it("tells the tree at the next start which notes the server has, from the registry's checkpoint", async () => {
    const t = await team();
    let d = device(t, { "a.md": "A\n", "b.md": "B\n" });
    await enable(d);
    const ids = ["a.md", "b.md"].map((p) => d.manager.registry.getMapping(p)!.docId);
    await until("both pushed", () => ids.every((id) => d.manager.registry.isPushed(id)));
    await sleep(1200);
    await d.manager.disable();
    d = device(t, {}, {}, d.disk);
    const states: Record<string, string | null> = {};
    d.manager.setDocStateListener((patch) => Object.assign(states, patch ?? {}));
    d.manager.setRegistryMapListener(() => {});
    await enable(d);
    await until("the states of both notes", () => ids.every((id) => states[id] === "synced"), 5000);
  });

  it("counts the open note in the upload beside the notes the run pushes", async () => {
    const t = await team();
    let open: ScriptedSession | null = null;
    const d = device(t, { "a.md": "A\n", "b.md": "B\n", "c.md": "C\n" }, {
      newSession: (o) => (o.docId === d.manager.registry.getMapping("a.md")?.docId && !open ? (open = new ScriptedSession(o)) : new NoteSyncSession({ ...o, WebSocketPolyfill: WebSocketImpl })),
    });
    const progress: Array<{ phase: string; done: number; total: number }> = [];
    d.manager.setSyncProgressListener((p) => void (p && progress.push({ phase: p.phase, done: p.done, total: p.total })));
    await enable(d);
    await openInEditor(d, "a.md");
    await until("the other two pushed", () => ["b.md", "c.md"].every((p) => d.manager.registry.isPushed(d.manager.registry.getMapping(p)!.docId)));
    const uploading = progress.filter((p) => p.phase === "uploading");
    expect(Math.max(...uploading.map((p) => p.total))).toBe(3);
    open!.answer({ readOnly: false });
    await until("the open note pushed", () => d.manager.registry.isPushed(d.manager.registry.getMapping("a.md")!.docId));
    expect(progress.every((p) => p.done <= p.total)).toBe(true);
  });


  // A fresh vault: the backfill brings every note's empty server copy, the
  // store seeds each document from its file, and the round pushes them. The
  // round is done when they are up, and none is opened again afterwards.
  it("ends a fresh vault's first round when nothing waits, and opens no pushed note again", async () => {
    const t = await team();
    const files = Object.fromEntries(Array.from({ length: 6 }, (_, i) => [`f/n${i}.md`, `Note ${i}\n`]));
    let d: Device | null = null;
    // documents opened while the server already had their text from here
    const reopened: string[] = [];
    d = device(t, files, {
      bridgeIo: () => {
        const io = diskIo(d!.disk);
        const load = io.persistence.loadState.bind(io.persistence);
        io.persistence.loadState = (docId) => {
          if (d!.manager.registry.isPushed(docId)) reopened.push(docId);
          return load(docId);
        };
        return io;
      },
    });
    let statusAtDone: string | null = null;
    d.manager.setSyncProgressListener((p) => {
      if (p?.phase === "done" && statusAtDone === null) statusAtDone = d!.manager.syncStatus();
    });
    await enable(d);
    await until("the first round done", () => statusAtDone !== null, 30_000);
    // longer than a local push re-armed behind a run
    await sleep(3_000);
    const ids = Object.keys(files).map((p) => d!.manager.registry.getMapping(p)!.docId);
    expect(ids.every((id) => d!.manager.registry.isPushed(id))).toBe(true);
    for (const [i, id] of ids.entries()) expect(srv.state.noteText(id)).toBe(`Note ${i}\n`);
    expect(statusAtDone).toBe("synced");
    expect(reopened).toEqual([]);
  }, 45_000);
  // The watcher reports the program's own writes too: a joining member's
  // placeholders and the teammate's texts written into them are no changes
  // of its own, and connecting each note for them delays the first sync.
  it("takes the watcher's reports of its own placeholders and arriving texts as no change, and still pushes an outside edit made after them", async () => {
    const t = await team();
    const texts = Object.fromEntries(Array.from({ length: 5 }, (_, i) => [`f/n${i}.md`, `Teammate ${i}\n`]));
    const ids: Record<string, string> = {};
    for (const [path, text] of Object.entries(texts)) ids[path] = await serverNote(t, path, text);
    const connected: string[] = [];
    // documents opened once every text was on disk
    const openedAfter: string[] = [];
    let textsIn = false;
    let made: Device | null = null;
    made = device(t, {}, {
      newSession: (o) => (connected.push(o.docId), new NoteSyncSession({ ...o, WebSocketPolyfill: WebSocketImpl })),
      bridgeIo: () => {
        const io = diskIo(made!.disk);
        const load = io.persistence.loadState.bind(io.persistence);
        io.persistence.loadState = (docId) => {
          if (textsIn) openedAfter.push(docId);
          return load(docId);
        };
        return io;
      },
    });
    const d = made;
    const report = (paths: string[]) => d.manager.handleLocalFilesChanged(paths.map((path): FileChange => ({ path, kind: "modified" })));
    // the texts come late, as a large vault's do
    srv.faults.status("/vault-sync", 503);
    await enable(d);
    await until("the placeholders", () => Object.keys(texts).every((p) => d.disk.files.get(p) === ""));
    report(Object.keys(texts));
    await sleep(1_500);
    expect(connected).toEqual([]);
    srv.faults.clear();
    await until("the texts on disk", () => Object.entries(texts).every(([p, text]) => d.disk.files.get(p) === text), 30_000);
    await until("the first round", () => !d.manager["uploader"]?.isRunning() && Object.values(ids).every((id) => d.manager.registry.isPushed(id)));
    textsIn = true;
    report(Object.keys(texts));
    // longer than a local push re-armed behind a run
    await sleep(3_000);
    expect(connected).toEqual([]);
    expect(openedAfter).toEqual([]);
    d.disk.files.set("f/n0.md", "Teammate 0\nMine\n");
    report(["f/n0.md"]);
    await until("the outside edit on the server", async () => (await srv.state.noteText(ids["f/n0.md"])) === "Teammate 0\nMine\n");
    expect(connected).toEqual([ids["f/n0.md"]]);
  }, 45_000);

  // A pull right after the socket came back that meets no connection is
  // tried again, and a teammate's note made meanwhile still arrives.
  it("tries a registry pull again when its connection dropped, and the teammate's note arrives", async () => {
    const t = await team();
    const d = device(t, { "a.md": "A\n" });
    await enable(d);
    await until("the vault socket", () => d.manager.engineState()?.status === "synced");
    srv.faults.drop("/api/notes", { method: "GET", times: 1 });
    await serverNote(t, "theirs.md", "From a teammate\n");
    d.manager.handleRegistryChanged();
    await until("the teammate's note", () => d.disk.files.get("theirs.md") === "From a teammate\n", 10_000);
  });

  it("registers a new note at a later pass when the server could not be reached for it in this one", async () => {
    const t = await team();
    const d = device(t, { "a.md": "A\n" });
    await enable(d);
    await until("the vault socket", () => d.manager.engineState()?.status === "synced");
    // every attempt of one pass
    srv.faults.drop("/api/notes", { method: "POST", times: 3 });
    d.disk.files.set("new.md", "New\n");
    d.manager.handleLocalFilesChanged([{ path: "new.md", kind: "modified" }]);
    await until("the new note registered", () => d.manager.registry.getMapping("new.md") !== null, 15_000);
  }, 30_000);

  // The watcher hears nothing while the program is closed; the start finds
  // the file newer than the moment its documents last agreed with it.
  it.each([
    ["once", false, false],
    ["twice, the program crashing the first time before the edit went up", true, false],
    ["once, into a checkpoint an older build wrote, which keeps no agreed moment", false, true],
  ])("an edit another program made while the program was closed reaches the server at the next start (%s)", async (_, crash, olderBuild) => {
    const t = await team();
    // the state vectors kept across restarts, as the program keeps them: the
    // server then sends nothing for the note, and no arriving update reads the file
    const { kept, manifest } = keptStateVectors();
    let d = device(t, { "dr/dr1.md": "Base\n" }, { manifest });
    await enable(d);
    const docId = d.manager.registry.getMapping("dr/dr1.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Base\n");
    await until("the vault socket", () => d.manager.engineState()?.status === "synced");
    await sleep(1200);
    await d.manager.disable();
    await until("the state vector kept", () => kept.has(docId));
    if (olderBuild) {
      const { filesAgreedAt, ...older } = JSON.parse(d.disk.config!);
      expect(filesAgreedAt).toEqual(expect.any(Number));
      d.disk.config = JSON.stringify(older);
    }
    d.disk.files.set("dr/dr1.md", "Base\nFirst outside edit\n");
    let expected = "Base\nFirst outside edit\n";
    if (crash) {
      d = device(t, {}, { manifest }, d.disk);
      await enable(d);
      await d.manager.disable();
      d.disk.files.set("dr/dr1.md", "Base\nFirst outside edit\nSecond outside edit\n");
      expected = "Base\nFirst outside edit\nSecond outside edit\n";
    }
    d = device(t, {}, { manifest }, d.disk);
    await enable(d);
    await until("the edit on the server", async () => (await srv.state.noteText(docId)) === expected, 20_000);
    await until("synced", () => d.manager.syncStatus() === "synced");
    expect(d.disk.files.get("dr/dr1.md")).toBe(expected);
    expect(d.manager.registry.getMapping("dr/dr1.md")?.docId).toBe(docId);
  }, 60_000);

  // A restart of a large vault takes a while: another program's edit can
  // land after the start scan listed the files and before sync is on. The
  // watcher reports it then, and nothing else would look at the file again.
  it("pushes an outside edit the watcher reports while the program is still starting, after its start scan listed the files", async () => {
    const t = await team();
    // state vectors kept across the restart: no arriving update reads the file
    const { kept, manifest } = keptStateVectors();
    let d = device(t, { "dr/dr1.md": "Base 1\n", "dr/dr2.md": "Base 2\n" }, { manifest });
    await enable(d);
    const docId = d.manager.registry.getMapping("dr/dr2.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Base 2\n");
    await until("the vault socket", () => d.manager.engineState()?.status === "synced");
    await sleep(1200);
    await d.manager.disable();
    await until("the state vector kept", () => kept.has(docId));

    d = device(t, {}, { manifest }, d.disk);
    const registry = d.manager.registry;
    const reconcile = registry.reconcile.bind(registry);
    const flush = registry.flushCheckpoint.bind(registry);
    let reconciled = false;
    let edited = false;
    vi.spyOn(registry, "reconcile").mockImplementation(async (o) => {
      const out = await reconcile(o);
      reconciled = true;
      return out;
    });
    // the scan's own flush comes after its listing, before sync is on
    vi.spyOn(registry, "flushCheckpoint").mockImplementation(async () => {
      if (reconciled && !edited) {
        edited = true;
        d.disk.files.set("dr/dr2.md", "Base 2\nEdited while starting\n");
        d.manager.handleLocalFilesChanged([{ path: "dr/dr2.md", kind: "modified" }]);
      }
      return flush();
    });
    const claimedSynced: string[] = [];
    d.manager.setStatusListener((s) => {
      if (s === "synced") claimedSynced.push(srv.state.noteText(docId));
    });
    await enable(d);
    expect(edited).toBe(true);
    await until("the edit on the server", async () => (await srv.state.noteText(docId)) === "Base 2\nEdited while starting\n", 20_000);
    await until("synced", () => d.manager.syncStatus() === "synced");
    // "synced" is never shown while the edit waits
    expect(claimedSynced.filter((text) => text !== "Base 2\nEdited while starting\n")).toEqual([]);
    expect(d.disk.files.get("dr/dr2.md")).toBe("Base 2\nEdited while starting\n");
  }, 60_000);

  it("keeps what was typed while the server was away when the server then refuses writes, and shows error", async () => {
    const t = await team();
    srv.faults.status("/vault-sync", 503);
    let session: ScriptedSession | null = null;
    const d = device(t, { "ro.md": "Base\n" }, { openSyncWaitMs: 50, newSession: (o) => (session = new ScriptedSession(o)) });
    await enable(d);
    const { bridge } = await openInEditor(d, "ro.md");
    await until("the seed from the file", () => bridge.text.toString() === "Base\n");
    bridge.edit((text) => text.insert(text.length, "Offline words\n"));
    await bridge.flushEgest();
    session!.answer({ readOnly: true });
    await sleep(100);
    expect(d.statuses.at(-1)).toBe("error");
    expect(bridge.text.toString()).toBe("Base\nOffline words\n");
    expect(d.disk.files.get("ro.md")).toBe("Base\nOffline words\n");
  });

  it("follows a note another program moved as a move: one note on the server at the new path, nothing written back", async () => {
    const t = await team();
    const d = device(t, { "a.md": "Moved by hand\n" });
    await enable(d);
    const docId = d.manager.registry.getMapping("a.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Moved by hand\n");
    d.disk.files.delete("a.md");
    d.disk.ids.delete("a.md");
    d.disk.folders.add("moved");
    d.disk.files.set("moved/a.md", "Moved by hand\n");
    d.manager.handleLocalFilesChanged([
      { path: "a.md", kind: "removed" },
      // a note moved into a new folder may be reported only as that folder
      { path: "moved", kind: "tree" },
    ]);
    const onServer = async () => (await t.other.listNoteRegistry(t.vaultId)).notes.map((n) => relPathOf(n));
    await until("the move on the server", async () => (await onServer()).includes("moved/a.md"));
    await sleep(1500);
    expect(await onServer()).toEqual(["moved/a.md"]);
    expect(d.manager.registry.getMapping("moved/a.md")?.docId).toBe(docId);
    expect(d.disk.files.has("a.md")).toBe(false);
  });

  // An outside edit goes up in a push run whose session waits for its token,
  // so the note's document stays open at the old path; another program then
  // moves the file. With a second new note beside it the batch names no
  // single move, and the pass pairs the two by their text. A teammate's line
  // reaches the open document afterwards: it must land in the moved file,
  // never bring the old path back as a second note.
  it.each([
    ["the pass pairs the move by its text", { "z.md": "Another new note\n" }],
    ["the batch names the move", {}],
  ])("writes an edited note moved while its push waits at its new path only, when %s: one note on the server", async (_, beside) => {
    const t = await team();
    const d = device(t, { "a.md": "Mine\n", "b.md": "Other\n" });
    await enable(d);
    const docId = d.manager.registry.getMapping("a.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Mine\n");
    srv.faults.add({ path: "/api/sync-token", delayMs: 2500, times: 1 });
    d.disk.files.set("a.md", "Mine\nEdited\n");
    d.manager.handleLocalFilesChanged([{ path: "a.md", kind: "modified" }]);
    await until("the push run holding the note", () => storeOf(d.manager).peekResident(docId) !== null, 5_000);
    await sleep(100);
    d.disk.files.delete("a.md");
    d.disk.ids.delete("a.md");
    d.disk.files.set("c.md", "Mine\nEdited\n");
    for (const [p, text] of Object.entries(beside)) d.disk.files.set(p, text);
    d.manager.handleLocalFilesChanged([
      { path: "a.md", kind: "removed" },
      { path: "c.md", kind: "modified" },
      ...Object.keys(beside).map((path): FileChange => ({ path, kind: "modified" })),
    ]);
    await until("the move followed", () => d.manager.registry.getMapping("c.md")?.docId === docId, 5_000);
    // a line of theirs at the top, where the push of the edit adds nothing
    await srv.state.setNoteText(docId, "Theirs\nMine\n");
    await until("the teammate's line on disk", () => d.disk.files.get("c.md")?.includes("Theirs\n") ?? false, 15_000);
    await until("the edit on the server", async () => (await srv.state.noteText(docId)).includes("Edited\n"), 15_000);
    await sleep(1500);
    const paths = (await t.other.listNoteRegistry(t.vaultId)).notes.map((n) => relPathOf(n)).sort();
    expect(paths).toEqual(["b.md", "c.md", ...Object.keys(beside)].sort());
    expect(d.disk.files.has("a.md")).toBe(false);
    // the double replaces the whole text, so the order of the two lines is the merge's
    const server = await srv.state.noteText(docId);
    expect(["Theirs\n", "Mine\n", "Edited\n"].map((line) => count(server, line))).toEqual([1, 1, 1]);
    expect(d.disk.files.get("c.md")).toBe(server);
  }, 30_000);

  // Copied to a new name and the original deleted: no pair tells sync of the
  // move, only the note's stored text, which the pass compares. A teammate's
  // line reaching the note before the pass has run must neither write the
  // old file back nor keep its text from the note at its new place; a note
  // only deleted comes back with the line.
  it.each([
    ["copied elsewhere and deleted, and the watcher reports both", "kept/b.md", true],
    ["copied elsewhere and deleted, and nothing is reported", "kept/b.md", false],
    ["deleted", null, true],
  ])("a note %s while a teammate edits it ends once, with both texts", async (_, copy, reported) => {
    const t = await team();
    const d = device(t, { "a.md": "Mine\n", "other.md": "Other\n" });
    await enable(d);
    const docId = d.manager.registry.getMapping("a.md")!.docId;
    const otherId = d.manager.registry.getMapping("other.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Mine\n");
    await until("the push run's documents let go", () => storeOf(d.manager).peekResident(docId) === null, 5_000);
    if (copy) {
      d.disk.folders.add("kept");
      d.disk.files.set(copy, "Mine\n");
    }
    d.disk.files.delete("a.md");
    d.disk.ids.delete("a.md");
    await srv.state.setNoteText(docId, "Mine\nTheirs\n");
    // the teammate's line reaches this device before any pass has looked
    await sleep(1000);
    if (reported) {
      const changes: FileChange[] = [{ path: "a.md", kind: "removed" }];
      if (copy) changes.push({ path: "kept", kind: "tree" }, { path: copy, kind: "modified" });
      await d.manager.handleLocalFilesChanged(changes);
    } else d.manager.handleRegistryChanged();
    const at = copy ?? "a.md";
    await until("the teammate's line in the note", () => d.disk.files.get(at)?.includes("Theirs\n") ?? false, 10_000);
    await sleep(1500);
    const server = await t.other.listNoteRegistry(t.vaultId);
    expect(server.notes.map((n) => [relPathOf(n), docIdOf(n)]).sort()).toEqual([[at, docId], ["other.md", otherId]].sort());
    expect([...d.disk.files.keys()].sort()).toEqual([at, "other.md"].sort());
    expect(d.disk.files.get(at)).toBe("Mine\nTheirs\n");
    expect(await srv.state.noteText(docId)).toBe("Mine\nTheirs\n");
  }, 30_000);

  // What another program's `mv` leaves in the memory disk: every file and
  // folder at or below `from` now under `to`, the index ids with them.
  function mvOnDisk(disk: MemoryDisk, from: string, to: string) {
    const rebase = (p: string) => (p === from ? to : p.startsWith(from + "/") ? to + p.slice(from.length) : null);
    for (const [p, text] of [...disk.files]) {
      const q = rebase(p);
      if (q === null) continue;
      disk.files.delete(p);
      disk.files.set(q, text);
      const id = disk.ids.get(p);
      disk.ids.delete(p);
      if (id !== undefined) disk.ids.set(q, id);
    }
    for (const p of [...disk.folders]) {
      const q = rebase(p);
      if (q === null) continue;
      disk.folders.delete(p);
      disk.folders.add(q);
    }
  }

  it.each([
    ["an empty note renamed", { "a.md": "", "other.md": "Other\n" }, { from: "a.md", to: "b.md", isDir: false }, ["b.md", "other.md"], 0, 1],
    ["a folder of notes", { "A/x.md": "X\n", "A/y.md": "" }, { from: "A", to: "B", isDir: true }, ["B/x.md", "B/y.md"], 1, 0],
  ])("follows the watcher's pair for %s as one rename on the server, and nothing comes back at the old path", async (_, files, move, after, folderUpdates, noteMoves) => {
    const t = await team();
    const d = device(t, files);
    await enable(d);
    const ids = Object.fromEntries(Object.keys(files).map((p) => [p, d.manager.registry.getMapping(p)!.docId]));
    await until("the first pushes", async () => (await t.other.listNoteRegistry(t.vaultId)).notes.length === Object.keys(files).length);
    const updateFolder = vi.spyOn(t.api, "updateFolder");
    const updateNote = vi.spyOn(t.api, "updateNote");
    mvOnDisk(d.disk, move.from, move.to);
    const changes: FileChange[] = [
      ...Object.keys(files)
        .filter((p) => p === move.from || p.startsWith(move.from + "/"))
        .flatMap((p): FileChange[] => [
          { path: p, kind: "removed" },
          { path: move.to + p.slice(move.from.length), kind: "modified" },
        ]),
      ...(move.isDir ? ([{ path: move.from, kind: "tree" }, { path: move.to, kind: "tree" }] as FileChange[]) : []),
    ];
    await d.manager.handleLocalFilesChanged(changes, [move]);
    await sleep(1500); // the pass the changes asked for
    const server = await t.other.listNoteRegistry(t.vaultId);
    expect(server.notes.map((n) => relPathOf(n)).sort()).toEqual(after);
    const movedPath = (p: string) => (p === move.from || p.startsWith(move.from + "/") ? move.to + p.slice(move.from.length) : p);
    // the same documents, at the new paths, on both sides
    const onServer = Object.fromEntries(server.notes.map((n) => [relPathOf(n), docIdOf(n)]));
    for (const [p, id] of Object.entries(ids)) {
      expect(d.manager.registry.getMapping(movedPath(p))?.docId).toBe(id);
      expect(onServer[movedPath(p)]).toBe(id);
    }
    const folders = (await t.other.listFolderRegistry(t.vaultId)).folders.map((f) => f.path);
    expect(folders).toEqual(move.isDir ? [move.to] : []);
    expect(updateFolder).toHaveBeenCalledTimes(folderUpdates);
    expect(updateNote.mock.calls.filter(([, body]) => (body as { relPath?: unknown }).relPath !== undefined)).toHaveLength(noteMoves);
    expect([...d.disk.files.keys()].filter((p) => p.endsWith(".md")).sort()).toEqual(after);
    expect(d.disk.folders.has("A")).toBe(false);
  });

  // Another program moves a folder while a pass is under way, and the
  // watcher's pair is followed before the pass is done: the pass holds a
  // tree from before the move, or listings the server answered before it
  // took the move. Read over those, the folder's old place looks new and its
  // new place gone: the pass would send the move back, or map the notes at
  // their old paths again, for the next step to write them there beside the
  // moved folder, or forget the notes at their new paths.
  it.each([
    ["its tree was read before the move", "tree"],
    ["the server answered its listings before it took the move", "listings"],
    ["the move lands while it registers a new note", "registering"],
  ])("a folder moved while a pass runs stays moved when %s: one folder update, nothing sent back", async (_, stale) => {
    const t = await team();
    const d = device(t, { "mf/inner/a.md": "A\n", "mf/inner/b.md": "B\n", "other.md": "O\n" });
    await enable(d);
    const ids = ["a", "b"].map((n) => d.manager.registry.getMapping(`mf/inner/${n}.md`)!.docId);
    await until("the first pushes", async () => (await t.other.listNoteRegistry(t.vaultId)).notes.length === 3);
    await sleep(1200);
    const updateFolder = vi.spyOn(t.api, "updateFolder");
    const updateNote = vi.spyOn(t.api, "updateNote");
    let passMoved = () => {};
    if (stale === "tree") {
      // the tree as it was when the pass asked, answered once the move is followed
      const before = d.disk.tree();
      let first = true;
      d.disk.core.handle("list_tree", async () => {
        if (!first) return d.disk.tree();
        first = false;
        await sleep(800);
        return before;
      });
      passMoved = () => mvOnDisk(d.disk, "mf/inner", "mf/outer");
    } else if (stale === "registering") {
      d.disk.files.set("new.md", "New\n");
      srv.faults.add({ path: "/api/notes", method: "POST", delayMs: 800, times: 1 });
      passMoved = () => mvOnDisk(d.disk, "mf/inner", "mf/outer");
    } else {
      mvOnDisk(d.disk, "mf/inner", "mf/outer");
      for (const name of ["listNoteRegistry", "listFolderRegistry"] as const) {
        const real = t.api[name].bind(t.api) as (id: string) => Promise<unknown>;
        let first = true;
        vi.spyOn(t.api, name).mockImplementation((async (id: string) => {
          const answer = await real(id);
          if (first) (first = false), await sleep(800);
          return answer;
        }) as never);
      }
    }
    const pass = d.manager.registry.pull();
    await sleep(100);
    passMoved();
    await d.manager.handleLocalFilesChanged(
      [
        { path: "mf/inner", kind: "tree" },
        { path: "mf/inner/a.md", kind: "removed" },
        { path: "mf/inner/b.md", kind: "removed" },
        { path: "mf/outer", kind: "tree" },
        { path: "mf/outer/a.md", kind: "modified" },
        { path: "mf/outer/b.md", kind: "modified" },
      ],
      [{ from: "mf/inner", to: "mf/outer", isDir: true }],
    );
    await pass;
    const moved = ["mf/outer/a.md", "mf/outer/b.md"];
    expect(moved.map((p) => d.manager.registry.getMapping(p)?.docId)).toEqual(ids);
    expect(d.manager.registry.getFolderId("mf/inner")).toBeNull();
    await sleep(1500); // the pass the changes asked for
    expect(updateFolder.mock.calls.map(([, body]) => (body as { path?: string }).path)).toEqual(["mf/outer"]);
    expect(updateNote.mock.calls.filter(([, body]) => (body as { relPath?: unknown }).relPath !== undefined)).toEqual([]);
    const server = await t.other.listNoteRegistry(t.vaultId);
    const notes = [...moved, ...(stale === "registering" ? ["new.md"] : []), "other.md"];
    expect(server.notes.map((n) => relPathOf(n)).sort()).toEqual(notes);
    expect((await t.other.listFolderRegistry(t.vaultId)).folders.map((f) => f.path).sort()).toEqual(["mf", "mf/outer"]);
    expect([...d.disk.files.keys()].sort()).toEqual(notes);
  }, 30_000);

  // The tree's rename of a folder while the server is slow to answer: the
  // watcher's report of it is not a second rename, and the pass it asks for
  // neither registers the new folder nor brings the old one back.
  it("a rename of its own that the watcher reports before the server has answered it is sent once", async () => {
    const t = await team();
    const d = device(t, { "A/x.md": "X\n" });
    await enable(d);
    const docId = d.manager.registry.getMapping("A/x.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "X\n");
    const updateFolder = vi.spyOn(t.api, "updateFolder");
    (srv.faults as RunningDouble["faults"] & { delay(path: string, ms: number, extra?: object): number }).delay("/api/folders/*", 800, { method: "PATCH", times: 1 });
    // the tree's rename: the disk first, then the registry, whose server call is slow
    mvOnDisk(d.disk, "A", "B");
    const treeRename = d.manager.registry.renamePath("A", "B");
    await sleep(150);
    await d.manager.handleLocalFilesChanged(
      [
        { path: "A", kind: "tree" },
        { path: "A/x.md", kind: "removed" },
        { path: "B", kind: "tree" },
        { path: "B/x.md", kind: "modified" },
      ],
      [{ from: "A", to: "B", isDir: true }],
    );
    await treeRename;
    await sleep(1000);
    expect(updateFolder).toHaveBeenCalledTimes(1);
    expect(d.manager.registry.pendingMoves()).toEqual([]);
    expect(d.manager.registry.getMapping("B/x.md")?.docId).toBe(docId);
    expect((await t.other.listFolderRegistry(t.vaultId)).folders.map((f) => f.path)).toEqual(["B"]);
  });

  // Another member moves a synced note from a.md to b.md and, once this
  // device's watcher has reported the pass's own rename while the pass still
  // runs, on to c.md. `slowPass` keeps the pass busy past the first move. The
  // device must send neither move back: one note, at c.md, on both sides.
  async function movedTwiceMidPass(slowPass: (d: Device) => void) {
    const t = await team();
    const d = device(t, { "a.md": "Theirs to move\n" });
    await enable(d);
    const docId = d.manager.registry.getMapping("a.md")!.docId;
    await until("the first push", async () => (await srv.state.noteText(docId)) === "Theirs to move\n");
    const moves = vi.spyOn(t.api, "updateNote");
    slowPass(d);
    await t.other.updateNote(docId, { relPath: "b.md", folderId: null });
    d.manager.handleRegistryChanged();
    // The file watcher reports the pass's own rename while the pass still runs.
    await until("the move on disk", () => d.disk.files.has("b.md") && !d.disk.files.has("a.md"), 5_000);
    d.manager.handleLocalFilesChanged([
      { path: "a.md", kind: "removed" },
      { path: "b.md", kind: "modified" },
    ]);
    // Another member moves it once more while the pass still runs.
    await t.other.updateNote(docId, { relPath: "c.md", folderId: null });
    d.manager.handleRegistryChanged();
    await until("the second move on disk", () => d.disk.files.has("c.md"), 10_000);
    await sleep(1500);
    expect(moves.mock.calls.filter(([, body]) => (body as { relPath?: unknown }).relPath !== undefined)).toEqual([]);
    expect((await t.other.listNoteRegistry(t.vaultId)).notes.map((n) => relPathOf(n))).toEqual(["c.md"]);
    expect([...d.disk.files.keys()].filter((p) => p.endsWith(".md"))).toEqual(["c.md"]);
    return { d, docId };
  }

  it("follows a second move another member makes while it carries out the first: one note, at the newest path", async () => {
    // Slow listings keep the pass busy after it moved the file, as on a loaded machine.
    const { d, docId } = await movedTwiceMidPass(() => srv.faults.add({ path: "/api/notes", method: "GET", delayMs: 400, times: 4 }));
    expect(d.manager.registry.getMapping("c.md")?.docId).toBe(docId);
  });

  it("does not send the server's move back as its own when the watcher reports it mid-pass, so a newer move there stands", async () => {
    // The file moves at once; the command answers late, as on a loaded machine.
    await movedTwiceMidPass((d) =>
      d.disk.core.handle("rename_path", (a) => {
        const [from, to] = [a.from as string, a.to as string];
        d.disk.files.set(to, d.disk.files.get(from)!);
        d.disk.files.delete(from);
        return sleep(400).then(() => to);
      }),
    );
  });

  it("relays a broadcast to another member, who plays it in order, lists the talker, and lists nobody after teardown", async () => {
    const t = await team();
    const ctx = new FakeAudioContext();
    let emit: ChunkCallback = () => {};
    const openCapture = async (onChunk: ChunkCallback) => {
      emit = onChunk;
      return { stop: async () => {} };
    };
    const a = device(t, {}, { voice: { openCapture } });
    const b = device(t, {}, { voice: { newContext: () => asContext(ctx) } });
    await enable(a);
    await enable(b);
    await until("both vault sockets", () => a.manager.engineState()?.status === "synced" && b.manager.engineState()?.status === "synced");
    // the listener's playback context is made, started once and asleep before the first frame
    await until("the listener's context asleep", () => b.manager.voicePlayer.ctx !== null && ctx.state === "suspended");
    expect(ctx.resumes).toBe(1);
    expect(ctx.compressors).toHaveLength(1);
    const lists: Array<Array<Record<string, unknown>>> = [];
    b.manager.setVoiceListener((l) => void lists.push(l));
    const pcm = (v: number) => floatToPcm16(new Float32Array(640).fill(v));
    const handle = await a.manager.startBroadcast();
    emit(pcm(0.25), 0);
    emit(pcm(-0.5), 1);
    await handle.stop();
    await until("both chunks scheduled", () => ctx.sources.length === 2);
    expect(ctx.sources.map((s) => s.buffer!.data[0]!.toFixed(2))).toEqual(["0.25", "-0.50"]);
    expect(lists[0]).toEqual([{ userId: t.userId, name: expect.stringMatching(/^M\d+$/), color: expect.stringMatching(/^#/) }]);
    await until("the talker cleared after the final frame", () => lists.at(-1)?.length === 0);

    const again = await a.manager.startBroadcast();
    emit(pcm(0.1), 0);
    await until("the talker listed again", () => lists.at(-1)?.length === 1);
    await b.manager.disable();
    expect(lists.at(-1)).toEqual([]);
    expect(ctx.sources.at(-1)!.stopped).toBe(true);
    await again.stop();
  });

  describe("its timers", () => {
    async function timed(files: Record<string, string>, blockSocket = true) {
      const t = await team();
      if (blockSocket) srv.faults.status("/vault-sync", 503);
      const timers = handTimers();
      const d = device(t, files, { setTimeout: timers.setTimeout, clearTimeout: timers.clearTimeout });
      const progress: Array<{ phase: string; total: number } | null> = [];
      d.manager.setSyncProgressListener((p) => void progress.push(p && { phase: p.phase, total: p.total }));
      await enable(d);
      return { d, timers, progress };
    }

    it("leaves removed entries alone; an unmapped note brings one registry pull 250 ms later and no push", async () => {
      const { d, timers } = await timed({ "a.md": "A" });
      const pull = vi.spyOn(d.manager.registry, "pull");
      const before = timers.delays();
      d.manager.handleLocalFilesChanged([{ path: "a.md", kind: "removed" }]);
      expect(timers.delays()).toEqual(before);
      d.disk.files.set("new.md", "N");
      d.manager.handleLocalFilesChanged([{ path: "new.md", kind: "modified" }]);
      d.manager.handleLocalFilesChanged([{ path: "new.md", kind: "modified" }]);
      expect(timers.delays()).toEqual([...before, 250].sort((a, b) => a - b));
      timers.fire(250);
      expect(pull).toHaveBeenCalledTimes(1);
      await until("the new note registered", () => d.manager.registry.getMapping("new.md") !== null);
      expect(timers.delays()).not.toContain(800);
    });

    it("pushes twenty notes changed within 800 ms in one run, and a change during a run waits for it in steps of 2 s", async () => {
      const files = Object.fromEntries(Array.from({ length: 20 }, (_, i) => [`n${i}.md`, `note ${i}\n`]));
      const { d, timers, progress } = await timed(files, false);
      for (let i = 0; i < 20; i++) d.manager.handleLocalFilesChanged([{ path: `n${i}.md`, kind: "modified" }]);
      expect(timers.delays().filter((ms) => ms === 800)).toHaveLength(1);
      progress.length = 0;
      timers.fire(800);
      expect(progress.filter((p) => p?.phase === "uploading").map((p) => p!.total)).toContain(20);
      d.manager.handleLocalFilesChanged([{ path: "n3.md", kind: "modified" }]);
      timers.fire(800);
      expect(timers.delays()).toContain(2000);
    });

    // A teammate's new note reaches this device first as an empty server
    // copy, in step with its empty placeholder; another program then types
    // into the placeholder, and the teammate's text comes before the push.
    it("joins what is typed into a placeholder that was in step while both were empty with the teammate's text that follows", async () => {
      const { d, timers } = await timed({}, false);
      const docId = await serverNote(d.t, "theirs.md", "");
      d.manager.handleRegistryChanged();
      timers.fire(250);
      await until("the empty copy taken", () => d.disk.files.get("theirs.md") === "" && d.manager.registry.isPushed(docId));
      d.disk.files.set("theirs.md", "Mine\n");
      d.manager.handleLocalFilesChanged([{ path: "theirs.md", kind: "modified" }]);
      await srv.state.setNoteText(docId, "Theirs\n");
      await until("the teammate's text on disk", () => d.disk.files.get("theirs.md")!.includes("Theirs\n"));
      timers.fire(800);
      await until("both on the server", () => count(srv.state.noteText(docId), "Mine\n") === 1);
      await until("the file in step", () => d.disk.files.get("theirs.md") === srv.state.noteText(docId));
      expect([count(srv.state.noteText(docId), "Theirs\n"), count(srv.state.noteText(docId), "Mine\n")]).toEqual([1, 1]);
      expect(d.disk.trash.size).toBe(0);
    });

    it("does not call a round done while a change that came during its run still waits", async () => {
      const { d, timers, progress } = await timed({ "a.md": "A\n", "b.md": "B\n" }, false);
      await until("the first round", () => progress.at(-1)?.phase === "done");
      const docB = d.manager.registry.getMapping("b.md")!.docId;
      d.disk.files.set("a.md", "A\nmore\n");
      d.manager.handleLocalFilesChanged([{ path: "a.md", kind: "modified" }]);
      timers.fire(800);
      d.disk.files.set("b.md", "B\nmore\n");
      d.manager.handleLocalFilesChanged([{ path: "b.md", kind: "modified" }]);
      timers.fire(800);
      expect(timers.delays()).toContain(2000);
      await until("the run for a.md", () => !d.manager["uploader"]?.isRunning());
      await sleep(100);
      expect([progress.at(-1)?.phase, d.manager.syncStatus()]).toEqual(["uploading", "connecting"]);
      timers.fire(2000);
      await until("the second round", () => progress.at(-1)?.phase === "done");
      expect(srv.state.noteText(docB)).toBe("B\nmore\n");
      expect(d.manager.syncStatus()).toBe("synced");
    });

    it("a local push leaves alone the note being opened in the editor: no second bridge of its document", async () => {
      const { d, timers, progress } = await timed({ "a.md": "A\n" }, false);
      await until("the first round", () => progress.at(-1)?.phase === "done");
      d.disk.files.set("a.md", "A\nmore\n");
      d.manager.handleLocalFilesChanged([{ path: "a.md", kind: "modified" }]);
      // the editor has asked for the note's id and is opening its bridge
      await d.manager.documentIdFor("a.md", "index-id");
      const promote = vi.spyOn(storeOf(d.manager), "promote");
      timers.fire(800);
      await until("the push run", () => progress.at(-1)?.phase === "done" && !d.manager["uploader"]?.isRunning());
      expect(promote).not.toHaveBeenCalled();
    });

    it("ends a download that never hears from the vault socket in error after 30 s", async () => {
      const { timers, progress } = await timed({ "a.md": "A" });
      await until("the download phase", () => progress.at(-1)?.phase === "downloading");
      timers.fire(30_000);
      await until("the error", () => progress.at(-1)?.phase === "error", 1000);
    });

    it("publishes empty path, metadata and colour maps and no progress when turned off", async () => {
      const { d, timers, progress } = await timed({ "a.md": "A" });
      const maps: Array<Record<string, string>> = [];
      const metas: unknown[] = [];
      const colours: unknown[] = [];
      d.manager.setRegistryMapListener((m) => void maps.push(m));
      d.manager.setNoteMetaListener((m) => void metas.push(m));
      d.manager.setColorListener((c) => void colours.push(c));
      expect(Object.keys(maps[0])).toEqual(["a.md"]);
      void timers;
      await d.manager.disable();
      expect([maps.at(-1), metas.at(-1), colours.at(-1), progress.at(-1)]).toEqual([{}, {}, {}, null]);
      expect(d.statuses.at(-1)).toBe("offline");
    });

    it("a note-metadata listener set after a pass hears the last editors at the next pass", async () => {
      const { d, progress } = await timed({ "a.md": "A" }, false);
      await until("the first round", () => progress.at(-1)?.phase === "done");
      const docId = d.manager.registry.getMapping("a.md")!.docId;
      for (const n of srv.state.notesOf(d.manager.registry.vaultId)) {
        Object.assign(n, { lastEditedAt: "2026-01-01T10:00:00.000Z", lastEditedBy: "u9", lastEditedByName: "Ana" });
      }
      await d.manager.registry.pull();
      const metas: unknown[] = [];
      d.manager.setNoteMetaListener((m) => void metas.push(m));
      await d.manager.registry.pull();
      expect(metas).toEqual([{ [docId]: { userId: "u9", name: "Ana", at: Date.parse("2026-01-01T10:00:00.000Z") } }]);
    });

    it("opens a note it does not map with a local awareness, writable and offline", async () => {
      const { d } = await timed({ "a.md": "A" });
      d.disk.files.set("loose.md", "L");
      const bridge = await NoteBridge.open(diskIo(d.disk), { docId: "loose", path: "loose.md" });
      bridges.push(bridge);
      expect(d.manager.willSync("loose.md")).toBe(false);
      const opened = await d.manager.openDoc(bridge, "loose.md");
      expect([opened.readOnly, opened.status, opened.awareness.doc === bridge.doc]).toEqual([false, "offline", true]);
    });
  });
});
