// @vitest-environment node
// The registry against the team-server double: moves made here, by another
// member and by other programs, and the conflicts between them.
import { describe, expect, it } from "vitest";
import { docIdOf } from "../../server/records";
import { doubleInstalled } from "../../server/testDouble";
import { docOf, faults, onTheDouble, reconcile, recordingHost, serverNotes, srv, synced, type Device } from "./registryDoubleKit";
import { VaultRegistry } from "./vaultRegistry";

describe.skipIf(!doubleInstalled)("the vault registry against the double", () => {
  onTheDouble();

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
});
