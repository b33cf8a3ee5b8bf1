// @vitest-environment node
// The sync manager against the team-server double: notes and folders moved
// by other programs, by the tree and by other members.
import { describe, expect, it, vi } from "vitest";
import type { FileChange } from "../../commands/types";
import { docIdOf, relPathOf } from "../../server/records";
import { doubleInstalled, type RunningDouble } from "../../server/testDouble";
import { type MemoryDisk } from "../registry/registryTestKit";
import { srv, sleep, until, team, type Device, device, enable, storeOf, count, onTheDouble } from "./managerDoubleKit";

describe.skipIf(!doubleInstalled)("the sync manager against the double", () => {
  onTheDouble();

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
    // the move comes once the push run's document has taken the edit in: a
    // file moved before it is read is one changed as well as moved
    await until("the push run holding the edit", () => storeOf(d.manager).peekResident(docId)?.text.toString().includes("Edited\n") ?? false, 5_000);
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
});
