// @vitest-environment node
// The sync manager against the team-server double, on timers the test fires.
import { describe, expect, it, vi } from "vitest";
import { NoteBridge } from "../../bridge/NoteBridge";
import { doubleInstalled } from "../../server/testDouble";
import { memoryDiskIo } from "./managerTestKit";
import { srv, sleep, until, team, device, enable, serverNote, handTimers, storeOf, count, onTheDouble, bridges } from "./managerDoubleKit";

describe.skipIf(!doubleInstalled)("the sync manager against the double", () => {
  onTheDouble();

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
      const bridge = await NoteBridge.open(memoryDiskIo(d.disk), { docId: "loose", path: "loose.md" });
      bridges.push(bridge);
      expect(d.manager.willSync("loose.md")).toBe(false);
      const opened = await d.manager.openDoc(bridge, "loose.md");
      expect([opened.readOnly, opened.status, opened.awareness.doc === bridge.doc]).toEqual([false, "offline", true]);
    });
  });
});
