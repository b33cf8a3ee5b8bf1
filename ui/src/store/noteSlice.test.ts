import { afterEach, describe, expect, it, vi } from "vitest";
import { storeTestSetup, vaultAt } from "./testStore";

const { setup } = storeTestSetup();
afterEach(() => {
  vi.restoreAllMocks();
});

const meta = (path: string, id: string, title = "") => ({ id, path, title, mtime: 0, sha256: "", frontmatter: null, tags: [] });

describe("openNoteByPath", () => {
  it("opens the note with its title, adds one tab, tells the sync what is viewed and loads backlinks", async () => {
    const { core, services, store, state } = setup({
      get_note_meta: (args) => meta(String(args.path), "id-1", "Plan"),
      get_backlinks: [{ id: "id-2", path: "b.md", title: "B", linkText: "Plan" }],
    });
    store.setState({ vault: vaultAt(1), noteRemoved: true });
    await state().openNoteByPath("dir/plan.md");
    await state().openNoteByPath("dir/plan.md");
    expect(state().openNote).toEqual({ path: "dir/plan.md", id: "id-1", title: "Plan" });
    expect(state().openTabs).toEqual(["dir/plan.md"]);
    expect(state().noteRemoved).toBe(false);
    expect(state().backlinks).toHaveLength(1);
    expect(core.callsOf("get_backlinks")[0]!.args).toEqual({ noteId: "id-1" });
    expect(state().openingNotePath).toBeNull();
    expect(services.viewing).toEqual(["id-1", "id-1"]);
  });

  it.each([
    ["a note the index lacks: the file name, no id", null, "dir/page.html", "page.html", null],
    ["an untitled note: the file name", meta("n.md", "id-3"), "n.md", "n.md", "id-3"],
  ])("titles %s", async (_label, answer, path, title, id) => {
    const { services, store, state } = setup({ get_note_meta: answer, get_backlinks: [] });
    store.setState({ vault: vaultAt(1) });
    await state().openNoteByPath(path);
    expect(state().openNote).toEqual({ path, id, title });
    expect(services.viewing).toEqual([id]);
    expect(state().backlinks).toEqual([]);
  });

  it("views the document the registry maps to the path, in place of the index id", async () => {
    const { services, store, state } = setup({ get_note_meta: meta("n.md", "local-id"), get_backlinks: [] });
    services.docPaths.set("server-doc", "n.md");
    store.setState({ vault: vaultAt(1) });
    await state().openNoteByPath("n.md");
    expect(services.viewing).toEqual(["server-doc"]);
  });

  it("with sync on registers a markdown note, and a failed registration still opens it", async () => {
    const { services, store, state } = setup({ get_note_meta: meta("N.MD", "id-9", "N"), get_backlinks: [] });
    const registered: unknown[][] = [];
    services.sync.registry.registerNote = async (...args) => {
      registered.push(args);
      throw new Error("server down");
    };
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    store.setState({ vault: vaultAt(1), syncEnabled: true });
    await state().openNoteByPath("N.MD");
    expect(registered).toEqual([["N.MD", "N", "id-9"]]);
    expect(warn).toHaveBeenCalledWith("[sync] registerNote failed", expect.any(Error));
    expect(state().openNote?.path).toBe("N.MD");
  });

  it.each([
    ["plan.txt", true],
    ["board.canvas", true],
    ["page.HTM", true],
    ["pic.png", false],
    ["doc.pdf", false],
  ])("with sync on registers %s as sync's note kinds say: %s", async (path, registers) => {
    const { services, store, state } = setup({ get_note_meta: null, get_backlinks: [] });
    const registered: string[] = [];
    services.sync.registry.registerNote = async (p) => (registered.push(p), null);
    store.setState({ vault: vaultAt(1), syncEnabled: true });
    await state().openNoteByPath(path);
    expect(registered).toEqual(registers ? [path] : []);
  });

  it("opens nothing when another vault opened while the metadata was read, and clears its mark", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(1) });
    const opening = state().openNoteByPath("a.md");
    expect(state().openingNotePath).toBe("a.md");
    store.setState({ vault: vaultAt(2) });
    core.next("get_note_meta").resolve(meta("a.md", "id"));
    await opening;
    expect([state().openNote, state().openTabs, state().openingNotePath]).toEqual([null, [], null]);
  });

  it("passes a metadata failure on, and a slower earlier opening does not clear a later one's mark", async () => {
    const { core, store, state } = setup({ get_backlinks: [] });
    store.setState({ vault: vaultAt(1) });
    const first = state().openNoteByPath("a.md");
    const second = state().openNoteByPath("b.md");
    core.next("get_note_meta").reject("index not initialized");
    await expect(first).rejects.toBe("index not initialized");
    expect(state().openingNotePath).toBe("b.md");
    core.next("get_note_meta").resolve(meta("b.md", "id-b"));
    await second;
    expect(state().openingNotePath).toBeNull();
  });
});

describe("backlinks", () => {
  it("are empty without an id and on failure, and a late answer for another note is dropped", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(1), openNote: { path: "a.md", id: null, title: "a" }, backlinks: [{} as never] });
    await state().refreshBacklinks();
    expect(state().backlinks).toEqual([]);

    store.setState({ openNote: { path: "a.md", id: "A", title: "a" } });
    const failing = state().refreshBacklinks();
    core.next("get_backlinks").reject("index not initialized");
    await failing;
    expect(state().backlinks).toEqual([]);

    const late = state().refreshBacklinks();
    store.setState({ openNote: { path: "b.md", id: "B", title: "b" } });
    core.next("get_backlinks").resolve([{ id: "x", path: "x.md", title: "X", linkText: "a" }]);
    await late;
    expect(state().backlinks).toEqual([]);
  });
});

describe("note lifecycle", () => {
  it("follows a rename of the note or of a folder above it, and closes without closing the tab", () => {
    const { services, store, state } = setup();
    store.setState({ openNote: { path: "old/n.md", id: "1", title: "n" }, openTabs: ["old/n.md", "x.md"], noteRemoved: true });
    state().followNoteRename("old", "new");
    expect(state().openNote?.path).toBe("new/n.md");
    expect(state().openTabs).toEqual(["new/n.md", "x.md"]);
    expect(state().noteRemoved).toBe(false);
    state().followNoteRename("new/n.md", "new/m.md");
    expect(state().openNote?.path).toBe("new/m.md");
    state().followNoteRename("newer", "z");
    expect(state().openNote?.path).toBe("new/m.md");

    store.setState({ noteRemovedByTeammate: ".context/trash/x/n.md", backlinks: [{} as never] });
    state().closeNote();
    expect(state()).toMatchObject({ openNote: null, backlinks: [], noteRemoved: false, noteRemovedByTeammate: null });
    expect(state().openTabs).toEqual(["new/m.md", "x.md"]);
    expect(services.viewing).toEqual([null]);
  });

  it("opens Welcome.md only when nothing is open and the vault has it", async () => {
    const { core, store, state } = setup({ get_note_meta: meta("Welcome.md", "w", "Welcome"), get_backlinks: [] });
    store.setState({ vault: vaultAt(1), titles: [{ id: "o", path: "Other.md", title: "Other" }] });
    await state().openWelcomeIfPresent();
    expect(core.callsOf("get_note_meta")).toHaveLength(0);
    store.setState({ titles: [{ id: "w", path: "Welcome.md", title: "Welcome" }] });
    await state().openWelcomeIfPresent();
    expect(state().openNote?.path).toBe("Welcome.md");
  });
});

describe("tab actions", () => {
  const opened = (path: string, tabs: string[]) => ({ vault: vaultAt(1), openNote: { path, id: path, title: path }, openTabs: tabs });

  it("closing the open last tab closes the note and leaves no tabs", async () => {
    const { store, state } = setup();
    store.setState(opened("a.md", ["a.md"]));
    await state().closeTab("a.md");
    expect([state().openNote, state().openTabs]).toEqual([null, []]);
  });

  it("closing the open middle tab of three opens the third", async () => {
    const { store, state } = setup({ get_note_meta: (a) => meta(String(a.path), "id"), get_backlinks: [] });
    store.setState(opened("b.md", ["a.md", "b.md", "c.md"]));
    await state().closeTab("b.md");
    expect(state().openTabs).toEqual(["a.md", "c.md"]);
    expect(state().openNote?.path).toBe("c.md");
  });

  it("closing a tab that is not the open note only removes it; the open note not a tab opens the first", async () => {
    const { store, state } = setup({ get_note_meta: (a) => meta(String(a.path), "id"), get_backlinks: [] });
    store.setState(opened("b.md", ["a.md", "b.md"]));
    await state().closeTab("a.md");
    expect([state().openNote?.path, state().openTabs]).toEqual(["b.md", ["b.md"]]);

    store.setState(opened("x.md", ["a.md", "b.md"]));
    await state().closeTab("x.md");
    expect([state().openNote?.path, state().openTabs]).toEqual(["a.md", ["a.md", "b.md"]]);
  });

  it("prunes and remaps tabs, keeping the same list when nothing changes", () => {
    const { store, state } = setup();
    store.setState({ openTabs: ["d/a.md", "e/a.md", "d/b.md"] });
    const before = state().openTabs;
    state().pruneTabs(["x"]);
    state().remapTabs("x", "y");
    expect(state().openTabs).toBe(before);
    state().remapTabs("d", "e");
    expect(state().openTabs).toEqual(["e/a.md", "e/b.md"]);
    state().pruneTabs(["e/b.md"]);
    expect(state().openTabs).toEqual(["e/a.md"]);
  });
});
