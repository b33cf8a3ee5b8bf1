// @vitest-environment node
// The sync manager against the team-server double: opening notes, joining
// the server's copy with the file's, and push-to-talk between members.
import { describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteBridge } from "../../bridge/NoteBridge";
import { doubleInstalled } from "../../server/testDouble";
import { type SyncManagerDeps } from "./vaultSyncManager";
import type { ChunkCallback } from "../../voice/capture";
import { floatToPcm16 } from "../../voice/pcm";
import { asContext, FakeAudioContext } from "../../voice/testAudio";
import { srv, sleep, until, team, device, enable, openInEditor, serverNote, storeOf, count, onTheDouble } from "./managerDoubleKit";

describe.skipIf(!doubleInstalled)("the sync manager against the double", () => {
  onTheDouble();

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
});
