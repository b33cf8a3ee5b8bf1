// @vitest-environment node
// The sync manager against the team-server double: attachments, the rounds
// that push what the server lacks, offline edits, the start scan and pulls.
import { createHash } from "node:crypto";
import { describe, expect, it, vi } from "vitest";
import type { FileChange } from "../../commands/types";
import { doubleInstalled } from "../../server/testDouble";
import { NoteSyncSession } from "../session/noteSyncSession";
import { AttachmentReconciler } from "../attachments/attachmentReconciler";
import { serverBlobOf } from "../attachments/attachmentDiff";
import { memoryDiskIo } from "./managerTestKit";
import { type SyncManagerDeps } from "./vaultSyncManager";
import { srv, WebSocketImpl, sleep, until, team, type Team, type Device, device, enable, openInEditor, serverNote, ScriptedSession, storeOf, keptStateVectors, onTheDouble } from "./managerDoubleKit";

describe.skipIf(!doubleInstalled)("the sync manager against the double", () => {
  onTheDouble();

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
        const io = memoryDiskIo(d!.disk);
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
        const io = memoryDiskIo(made!.disk);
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
});
