import { afterEach, describe, expect, it, vi } from "vitest";
import type { ItemOrder, TreeNode } from "../store/types";
import { installFakeCore, settle, type FakeCore } from "../testkit";
import { FROZEN_CREATE, FROZEN_DROP } from "./names";
import { createUntitledNote, deleteAndTidy, deletePaths, importPicked, importSummary, moveItems, renameItem } from "./treeActions";
import type { TreeContext, TreeRegistry, TreeStore } from "./treeContext";
import { trashItem } from "./trashItem";

let core: FakeCore | null = null;
afterEach(() => core?.uninstall());

function fakeContext(over: Partial<TreeStore> = {}, registry: Partial<TreeRegistry> = {}) {
  const toasts: Array<[string, string | undefined]> = [];
  const logs: string[] = [];
  const state: TreeStore = {
    tree: null,
    vault: { path: "/v", name: "v", epoch: 3 },
    openNote: null,
    rootFrozen: false,
    itemOrder: {},
    syncEnabled: false,
    titles: [],
    refreshTree: vi.fn(async () => {}),
    refreshTitles: vi.fn(async () => {}),
    openNoteByPath: vi.fn(async () => {}),
    closeNote: vi.fn(),
    pruneTabs: vi.fn(),
    remapTabs: vi.fn(),
    setItemOrder: vi.fn((order: ItemOrder) => {
      state.itemOrder = order;
    }),
    ...over,
  };
  const reg: TreeRegistry = { getMapping: () => null, getFolderId: () => null, registerNote: async () => null, ...registry };
  const ctx: TreeContext = {
    store: () => state,
    registry: () => reg,
    toast: (text, tone) => void toasts.push([text, tone]),
    log: (message) => void logs.push(message),
  };
  return { ctx, state, toasts, logs };
}

const node = (path: string, isDir: boolean, children: TreeNode[] | null = isDir ? [] : null): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir, children, childrenLoaded: true, modified: 0,
});

describe("creating", () => {
  it("moves on to Untitled 1 when Untitled is taken, then opens it", async () => {
    core = installFakeCore({
      create_note: ({ name }) => {
        if (name === "Untitled") throw "a note with that name already exists";
        return `docs/${name}.md`;
      },
    });
    const { ctx, state } = fakeContext();
    expect(await createUntitledNote(ctx, "docs")).toBe("docs/Untitled 1.md");
    expect(core.callsOf("create_note").map((c) => c.args.name)).toEqual(["Untitled", "Untitled 1"]);
    expect(state.openNoteByPath).toHaveBeenCalledWith("docs/Untitled 1.md");
  });

  it("stops at a failure that is not a taken name and shows it", async () => {
    core = installFakeCore({ create_note: () => { throw "no vault is open"; } });
    const { ctx, toasts, state } = fakeContext();
    expect(await createUntitledNote(ctx, "")).toBeNull();
    expect(core.callsOf("create_note").length).toBe(1);
    expect(toasts).toEqual([["Couldn't create the note — no vault is open", "error"]]);
    expect(state.openNoteByPath).not.toHaveBeenCalled();
  });

  it("refuses the top level of a frozen root without asking the core", async () => {
    core = installFakeCore({ create_note: "x.md" });
    const { ctx, toasts } = fakeContext({ rootFrozen: true });
    expect(await createUntitledNote(ctx, "")).toBeNull();
    expect(core.callsOf("create_note").length).toBe(0);
    expect(toasts).toEqual([[FROZEN_CREATE, "error"]]);
  });
});

it("importing into a frozen root's top level is refused before any dialog, a folder inside is fine", async () => {
  core = installFakeCore({ pick_files: ["/x/a.md"], import_paths: { imported: ["d/a.md"], files: 1, skipped: 0 } });
  const { ctx, toasts } = fakeContext({ rootFrozen: true });
  await importPicked(ctx, "", "files");
  expect(core.calls.length).toBe(0);
  expect(toasts).toEqual([[FROZEN_CREATE, "error"]]);
  await importPicked(ctx, "d", "files");
  expect(core.callsOf("import_paths")[0]!.args).toMatchObject({ dest: "d", sources: ["/x/a.md"] });
  expect(toasts[1]).toEqual(["Imported 1 file", "success"]);
});

describe("renaming", () => {
  it("renaming the open note's folder reopens the note under the new path and moves tabs and order", async () => {
    core = installFakeCore({ rename_path: ({ to }) => to });
    const { ctx, state } = fakeContext({ openNote: { path: "a/b/n.md", id: "1", title: "N" }, itemOrder: { a: ["a/b"] } });
    await renameItem(ctx, { path: "a/b", isDir: true }, "c");
    expect(core.callsOf("rename_path")[0]!.args).toEqual({ from: "a/b", to: "a/c", expectedEpoch: 3 });
    expect(state.remapTabs).toHaveBeenCalledWith("a/b", "a/c");
    expect(state.openNoteByPath).toHaveBeenCalledWith("a/c/n.md");
    expect(state.itemOrder).toEqual({ a: ["a/c"] });
  });

  it("refuses a name with a slash and leaves the disk alone", async () => {
    core = installFakeCore({ rename_path: ({ to }) => to });
    const { ctx, toasts } = fakeContext();
    await renameItem(ctx, { path: "n.md", isDir: false }, "sub/n");
    expect(core.callsOf("rename_path").length).toBe(0);
    expect(toasts[0]![1]).toBe("error");
  });
});

describe("moving", () => {
  const displayed = [node("A", true, [node("A/x.md", false)]), node("B", true), node("top.md", false)];

  it("in a frozen root refuses a move into the top level but allows reordering it", async () => {
    core = installFakeCore({ rename_path: ({ to }) => to });
    const { ctx, toasts, state } = fakeContext({ rootFrozen: true });
    await moveItems(ctx, ["A/x.md"], "", 0, displayed);
    expect(toasts).toEqual([[FROZEN_DROP, "error"]]);
    expect(state.setItemOrder).not.toHaveBeenCalled();
    await moveItems(ctx, ["top.md"], "", 0, displayed);
    expect(state.itemOrder).toEqual({ "": ["top.md", "A", "B"] });
    expect(core.callsOf("rename_path").length).toBe(0);
  });

  it("saves the order before the move and follows the open note", async () => {
    core = installFakeCore();
    const { ctx, state } = fakeContext({ openNote: { path: "top.md", id: null, title: "t" } });
    const moving = moveItems(ctx, ["top.md"], "A", 1, displayed);
    await settle();
    expect(state.itemOrder).toEqual({ A: ["A/x.md", "A/top.md"] });
    core.next("rename_path").resolve("A/top.md");
    await moving;
    expect(state.openNoteByPath).toHaveBeenCalledWith("A/top.md");
    expect(state.refreshTree).toHaveBeenCalled();
  });

  it("a failed move is logged and nothing is refreshed", async () => {
    core = installFakeCore({ rename_path: () => { throw "destination already exists"; } });
    const { ctx, logs, state } = fakeContext();
    await moveItems(ctx, ["top.md"], "B", 0, displayed);
    expect(logs).toEqual(["move failed"]);
    expect(state.refreshTree).not.toHaveBeenCalled();
  });
});

describe("deleting", () => {
  it("goes deepest first, and a failed unregistration keeps the file on disk", async () => {
    core = installFakeCore({ delete_path: null });
    const unregistered: string[] = [];
    const { ctx } = fakeContext({}, {
      deletePath: async (p) => {
        unregistered.push(p);
        if (p === "f/keep.md") throw new Error("server said no");
      },
    });
    const progress: string[] = [];
    const out = await deletePaths(ctx, ["f", "f/sub/n.md", "f/keep.md"], (d, t) => progress.push(`${d}/${t}`));
    expect(unregistered).toEqual(["f/sub/n.md", "f/keep.md", "f"]);
    expect(core.callsOf("delete_path").map((c) => c.args.path)).toEqual(["f/sub/n.md", "f"]);
    expect(out).toEqual({ deleted: ["f/sub/n.md", "f"], failures: [{ path: "f/keep.md", reason: "server said no" }] });
    expect(progress).toEqual(["1/3", "2/3", "3/3"]);
  });

  it("reports failures, tidies order and tabs, and closes a deleted open note", async () => {
    core = installFakeCore({ delete_path: ({ path }) => { if (path !== "f") throw "busy"; return null; } });
    const { ctx, toasts, state } = fakeContext({
      openNote: { path: "f/n.md", id: null, title: "n" },
      itemOrder: { "": ["f", "g"], f: ["f/n.md"] },
    });
    await deleteAndTidy(ctx, ["f", "g", "h"]);
    expect(toasts).toEqual([["Couldn't delete 2 items — busy", "error"]]);
    expect(state.itemOrder).toEqual({ "": ["g"] });
    expect(state.pruneTabs).toHaveBeenCalledWith(["f"]);
    expect(state.closeNote).toHaveBeenCalled();
  });

  it("names the one failed path", async () => {
    core = installFakeCore({ delete_path: () => { throw "denied"; } });
    const { ctx, toasts } = fakeContext();
    await deleteAndTidy(ctx, ["a.md"]);
    expect(toasts).toEqual([['Couldn\'t delete "a.md" — denied', "error"]]);
  });
});

describe("deleting from the menu moves the item to the trash", () => {
  const at = new Date("2024-05-01T10:00:00.000Z");
  const stamp = "2024-05-01T10-00-00-000Z";
  const node = (path: string, isDir: boolean) => ({ path, name: path.split("/").pop()!, isDir });
  const file = (path: string) => ({ id: path, name: path.split("/").pop()!, path, isDir: false, children: null, childrenLoaded: true, modified: 0 });
  const dir = (path: string) => ({ id: path, name: path.split("/").pop()!, path, isDir: true, children: [], childrenLoaded: false, modified: 0 });
  // f holds a note and a folder with a note and an empty folder
  const listing: Record<string, unknown[]> = {
    f: [dir("f/sub"), file("f/a.md")],
    "f/sub": [dir("f/sub/empty"), file("f/sub/b.png")],
    "f/sub/empty": [],
  };

  it("trashes one note, says so, and closes it when open", async () => {
    core = installFakeCore({ trash_note: ({ path }) => `.context/trash/${stamp}/${path}` });
    const { ctx, toasts, state } = fakeContext({ openNote: { path: "n/Idea.md", id: null, title: "Idea" } });
    const out = await trashItem(ctx, node("n/Idea.md", false), at);
    expect(core.callsOf("trash_note").map((c) => c.args)).toEqual([{ path: "n/Idea.md", stamp, expectedEpoch: 3 }]);
    expect(core.callsOf("delete_path")).toEqual([]);
    expect(out.deleted).toEqual(["n/Idea.md"]);
    expect(toasts).toEqual([['Moved "Idea" to the trash', "success"]]);
    expect(state.pruneTabs).toHaveBeenCalledWith(["n/Idea.md"]);
    expect(state.closeNote).toHaveBeenCalled();
  });

  it("trashes every file of a folder under one stamp, then removes its empty folders deepest first", async () => {
    core = installFakeCore({
      list_children: ({ path }) => listing[path as string],
      trash_note: null,
      delete_folder_if_empty: true,
    });
    const { ctx, toasts } = fakeContext();
    const out = await trashItem(ctx, node("f", true), at);
    expect(core.callsOf("trash_note").map((c) => [c.args.path, c.args.stamp])).toEqual([
      ["f/sub/b.png", stamp],
      ["f/a.md", stamp],
    ]);
    expect(core.callsOf("delete_folder_if_empty").map((c) => c.args.path)).toEqual(["f/sub/empty", "f/sub", "f"]);
    expect(core.callsOf("delete_path")).toEqual([]);
    expect(out).toEqual({ deleted: ["f"], failures: [], folderKept: false });
    expect(toasts).toEqual([['Moved "f" to the trash', "success"]]);
  });

  it("keeps a folder that still holds a file the tree does not list", async () => {
    core = installFakeCore({
      list_children: ({ path }) => listing[path as string],
      trash_note: null,
      delete_folder_if_empty: ({ path }) => path === "f/sub/empty",
    });
    const { ctx, toasts } = fakeContext();
    const out = await trashItem(ctx, node("f", true), at);
    expect(out).toEqual({ deleted: ["f/sub/b.png", "f/a.md"], failures: [], folderKept: true });
    expect(toasts[0]![0]).toMatch(/^Moved the notes of "f" to the trash; the folder stays/);
  });

  it("reports a file that would not move and leaves its folder", async () => {
    core = installFakeCore({
      list_children: ({ path }) => listing[path as string],
      trash_note: ({ path }) => {
        if (path === "f/a.md") throw "disk full";
        return null;
      },
      delete_folder_if_empty: true,
    });
    const { ctx, toasts } = fakeContext();
    const out = await trashItem(ctx, node("f", true), at);
    expect(out.deleted).toEqual(["f/sub/b.png"]);
    expect(core.callsOf("delete_folder_if_empty")).toEqual([]);
    expect(toasts).toEqual([['Couldn\'t delete "f/a.md" — disk full', "error"]]);
  });

  it("moves nothing when the item could not be unregistered", async () => {
    core = installFakeCore({ trash_note: null });
    const { ctx, toasts } = fakeContext({}, { deletePath: async () => { throw new Error("server said no"); } });
    await trashItem(ctx, node("a.md", false), at);
    expect(core.callsOf("trash_note")).toEqual([]);
    expect(toasts).toEqual([['Couldn\'t delete "a.md" — server said no', "error"]]);
  });
});

it.each([
  [{ imported: ["a.md"], files: 1, skipped: 0 }, "Imported 1 file", "success"],
  [{ imported: ["d"], files: 3, skipped: 2 }, "Imported 3 files · 2 skipped", "success"],
  [{ imported: [], files: 0, skipped: 1 }, "Nothing imported · 1 skipped", "neutral"],
])("import summary %#", (result, text, tone) => {
  expect(importSummary(result)).toEqual({ text, tone });
});
