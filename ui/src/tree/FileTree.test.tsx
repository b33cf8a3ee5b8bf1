import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import type { TreeNode } from "../store/types";
import { installFakeCore, settle, type FakeCore } from "../testkit";
import { connectEditorLink, editorLink } from "./editorLink";
import { FileTree } from "./FileTree";
import type { TreeContext } from "./treeContext";

const file = (path: string, modified = 0): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir: false, children: null, childrenLoaded: true, modified,
});
const dir = (path: string, children: TreeNode[] | null = [], loaded = true): TreeNode => ({
  id: path, path, name: path.split("/").pop()!, isDir: true, children, childrenLoaded: loaded, modified: 99,
});

let core: FakeCore;
let toasts: string[];
let ctx: TreeContext;
const original = { ...editorLink };

beforeEach(() => {
  core = installFakeCore({
    list_children: [],
    list_folders: ({ paths }) => (paths as string[]).map((path) => ({ path, children: [] })),
    list_note_titles: [],
    delete_path: null,
  });
  toasts = [];
  ctx = {
    store: () => useApp.getState(),
    registry: () => ({ getMapping: () => null, getFolderId: () => null, registerNote: async () => null }),
    toast: (t) => void toasts.push(t),
    log: () => {},
  };
  useApp.setState({
    vault: { path: "/v", name: "v", epoch: 1 },
    treeSort: "recent",
    itemOrder: {},
    itemColors: { "Zed/z.md": "rose" },
    rootFrozen: false,
    syncEnabled: false,
    openNote: null,
    openTabs: [],
    tree: dir("", [dir("Zed", [file("Zed/z.md")]), dir("alpha", [], false), file("old.md", 1), file("new.md", 5)]),
  });
});
afterEach(() => {
  cleanup();
  core.uninstall();
  connectEditorLink(original);
});

const rowPaths = () => [...document.querySelectorAll(".tree-row")].map((r) => r.getAttribute("data-tree-path"));

describe("FileTree", () => {
  it("Escape closes a row's context menu and puts the focus back on that row", async () => {
    render(<FileTree ctx={ctx} />);
    const row = document.querySelector<HTMLElement>('[data-tree-path="old.md"]')!;
    fireEvent.contextMenu(row, { clientX: 10, clientY: 10 });
    expect(document.querySelector(".tree-context-menu")).not.toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(document.querySelector(".tree-context-menu")).toBeNull();
    expect(document.activeElement).toBe(row.closest('[role="treeitem"]'));
  });

  it("shows a teammate's lock on a folder, on the folder and on the notes inside it, drawn as the icon and named by who placed it", async () => {
    ctx.registry = () => ({
      getMapping: (p: string) => (p === "new.md" ? { docId: "dn", vaultId: "v" } : null),
      getFolderId: (p: string) => (p === "Zed" ? "fz" : null),
      registerNote: async () => null,
    });
    useApp.setState({
      syncEnabled: true,
      session: { user: { id: "me", name: "Ada", email: "a@x", image: null }, activeOrganizationId: "o" },
      members: [{ userId: "bob", role: "member", user: { name: "Bob", email: "b@x" } }, { userId: "me", role: "owner", user: { name: "Ada", email: "a@x" } }],
      locks: [
        { id: "l1", resourceType: "folder", resourceId: "fz", principalType: "org", principalId: "", permission: "locked", createdBy: "bob" },
        { id: "l2", resourceType: "file", resourceId: "dn", principalType: "user", principalId: "me", permission: "locked", createdBy: "me" },
      ] as never,
    });
    render(<FileTree ctx={ctx} />);
    await userEvent.click(screen.getByText("Zed"));
    const lockOf = (path: string) => document.querySelector(`[data-tree-path="${path}"] .tree-lock`);
    expect([lockOf("Zed")?.className, lockOf("Zed")?.getAttribute("aria-label")]).toEqual(["tree-lock all", "Locked by Bob"]);
    expect([lockOf("Zed/z.md")?.className, lockOf("Zed/z.md")?.getAttribute("aria-label")]).toEqual(["tree-lock all inherited", "Locked by Bob"]);
    expect(lockOf("Zed/z.md")?.getAttribute("title")).toBe("Locked for everyone — changes won't sync");
    expect([lockOf("new.md")?.className, lockOf("new.md")?.getAttribute("aria-label")]).toEqual(["tree-lock you", "Locked by you"]);
    expect(lockOf("new.md")?.querySelector("svg")).not.toBeNull();
    expect(lockOf("new.md")?.textContent).toBe("");
    expect(lockOf("old.md")).toBeNull();
    useApp.setState({ syncEnabled: false, session: null, members: [], locks: [] });
  });

  it("lists folders by name first, then files newest first, with the row attributes", () => {
    render(<FileTree ctx={ctx} />);
    expect(rowPaths()).toEqual(["alpha", "Zed", "new.md", "old.md"]);
    const row = document.querySelector('[data-tree-path="new.md"]')!;
    expect([row.getAttribute("data-tree-dir"), row.getAttribute("data-tree-isdir"), row.textContent]).toEqual(["", "0", "new"]);
    expect(document.querySelector('[data-tree-path="alpha"]')!.getAttribute("data-tree-dir")).toBe("alpha");
  });

  it("opening an unlisted folder lists it, and a colour tints its glyph", async () => {
    render(<FileTree ctx={ctx} />);
    await userEvent.click(screen.getByText("alpha"));
    expect(core.callsOf("list_children").map((c) => c.args.path)).toContain("alpha");
    await userEvent.click(screen.getByText("Zed"));
    const glyph = document.querySelector('[data-tree-path="Zed/z.md"] .tree-glyph') as HTMLElement;
    expect(glyph.classList.contains("colored")).toBe(true);
    expect(glyph.style.color).toBe("#d94f77");
  });

  it("a click on a note opens it", async () => {
    const open = vi.fn(async () => {});
    useApp.setState({ openNoteByPath: open });
    render(<FileTree ctx={ctx} />);
    await userEvent.click(screen.getByText("new"));
    expect(open).toHaveBeenCalledWith("new.md");
  });

  it("selection mode: select all, an armed delete, then the deletion deepest first", async () => {
    render(<FileTree ctx={ctx} />);
    await userEvent.click(screen.getByText("Zed"));
    await userEvent.click(screen.getByRole("button", { name: "Select items" }));
    await userEvent.click(screen.getByRole("checkbox", { name: "Select all" }));
    expect(screen.getByText("5 selected")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Delete selected" }));
    expect(core.callsOf("delete_path").length).toBe(0);
    // changing the selection disarms it
    await userEvent.click(screen.getAllByRole("checkbox", { name: "Deselect" })[0]!);
    expect(screen.queryByRole("button", { name: "Confirm delete" })).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Delete selected" }));
    await userEvent.click(screen.getByRole("button", { name: "Confirm delete" }));
    await waitFor(() => expect(screen.queryByRole("button", { name: "Exit selection" })).toBeNull());
    const deleted = core.callsOf("delete_path").map((c) => c.args.path);
    expect(deleted[0]).toBe("Zed/z.md");
    expect(deleted.length).toBe(4);
  });

  it("renames inline on double click", async () => {
    core.handle("rename_path", ({ to }) => to);
    render(<FileTree ctx={ctx} />);
    await userEvent.dblClick(screen.getByText("old"));
    const input = (await screen.findByRole("textbox", { name: "Name" })) as HTMLInputElement;
    expect(input.value).toBe("old");
    await userEvent.clear(input);
    await userEvent.type(input, "older{Enter}");
    await waitFor(() => expect(core.callsOf("rename_path")[0]?.args).toMatchObject({ from: "old.md", to: "older.md" }));
  });
});

describe("a change that leaves the same rows shown", () => {
  const hint = (path: string) => document.querySelector(`[data-tree-path="${path}"] .tree-hint`)?.textContent ?? null;
  const withTree = (alpha: TreeNode[], newTime: number) =>
    act(() => useApp.setState({ tree: dir("", [dir("Zed", [file("Zed/z.md")]), dir("alpha", alpha), file("old.md", 1), file("new.md", newTime)]) }));

  it("shows the new state of every row, and a folder opened afterwards shows what it holds now", async () => {
    withTree([], 5);
    render(<FileTree ctx={ctx} />);
    expect(hint("alpha")).toBe("empty");
    // alpha is closed: its note adds no row, but it is no longer empty
    withTree([file("alpha/a.md")], 5);
    expect(rowPaths()).toEqual(["alpha", "Zed", "new.md", "old.md"]);
    expect(hint("alpha")).toBeNull();
    await userEvent.click(screen.getByText("alpha"));
    expect(rowPaths()).toEqual(["alpha", "alpha/a.md", "Zed", "new.md", "old.md"]);
    // a time that changes the order changes the rows
    withTree([file("alpha/a.md")], 0);
    expect(rowPaths()).toEqual(["alpha", "alpha/a.md", "Zed", "old.md", "new.md"]);
  });

  it("a folder listed while closed is not listed again when opened, and its note opens", async () => {
    const open = vi.fn(async () => {});
    useApp.setState({ openNoteByPath: open });
    render(<FileTree ctx={ctx} />);
    withTree([file("alpha/a.md")], 5);
    await userEvent.click(screen.getByText("alpha"));
    expect(core.callsOf("list_children").map((c) => c.args.path)).not.toContain("alpha");
    await userEvent.click(screen.getByText("a"));
    expect(open).toHaveBeenCalledWith("alpha/a.md");
  });
});

describe("files dropped from other programs", () => {
  const drop = (paths: string[]) =>
    act(async () => {
      core.emit("window-file-drop", { type: "drop", paths, position: { x: 900, y: 900 } });
      await settle();
    });

  it("outside the tree with no writable note they are imported to the top level", async () => {
    core.handle("import_paths", { imported: ["pic.png"], files: 1, skipped: 0 });
    const open = vi.fn(async () => {});
    useApp.setState({ openNoteByPath: open });
    render(<FileTree ctx={ctx} />);
    await drop(["/home/u/pic.png"]);
    expect(core.callsOf("import_paths")[0]!.args).toMatchObject({ dest: "", sources: ["/home/u/pic.png"] });
    await waitFor(() => expect(toasts).toContain("Imported 1 file"));
    expect(open).toHaveBeenCalledWith("pic.png");
  });

  it("outside the tree on a writable note they are attached instead", async () => {
    const inserted: string[] = [];
    connectEditorLink({
      hasWritableEditor: () => true,
      attachExternalFile: async (p) => `![](${p})`,
      insertBlockAtSelection: (t) => void inserted.push(t),
    });
    render(<FileTree ctx={ctx} />);
    await drop(["/a.png", "/b.png"]);
    expect(inserted).toEqual(["![](/a.png)\n![](/b.png)"]);
    expect(core.callsOf("import_paths").length).toBe(0);
  });

  it("a drop during a drag that began in the page is ignored", async () => {
    render(<FileTree ctx={ctx} />);
    fireEvent.dragStart(document.body);
    await drop(["/x.md"]);
    expect(core.callsOf("import_paths").length).toBe(0);
  });
});

it("expanding all lists the first unlisted folder at once and the others together in one change", async () => {
  useApp.setState({
    tree: dir("", [dir("a", [], false), dir("b", [], false), dir("c", [file("c/x.md")])]),
  });
  core.handle("list_children", ({ path }) => [file(`${path}/n.md`)]);
  const seen: Array<TreeNode | null> = [];
  const stop = useApp.subscribe((s, prev) => {
    if (s.tree !== prev.tree) seen.push(s.tree);
  });
  render(<FileTree ctx={ctx} />);
  await userEvent.click(screen.getByRole("button", { name: "Expand all folders" }));
  await waitFor(() => expect(rowPaths()).toEqual(["a", "a/n.md", "b", "b/n.md", "c", "c/x.md"]));
  expect(core.callsOf("list_children").map((c) => c.args.path).sort()).toEqual(["a", "b"]);
  expect(seen.length).toBe(2);
  stop();
  expect(screen.getByRole("button", { name: "Collapse all folders" })).toBeTruthy();
});

it("expanding all opens loaded folders nested inside closed ones, and a folder opened by hand shows its loaded rows", async () => {
  useApp.setState({
    tree: dir("", [dir("a", [dir("a/b", [file("a/b/x.md")]), file("a/y.md")]), dir("c", [file("c/z.md")])]),
  });
  render(<FileTree ctx={ctx} />);
  expect(rowPaths()).toEqual(["a", "c"]);
  await userEvent.click(document.querySelector<HTMLElement>('[data-tree-path="c"]')!);
  await waitFor(() => expect(rowPaths()).toEqual(["a", "c", "c/z.md"]));
  await userEvent.click(screen.getByRole("button", { name: "Expand all folders" }));
  await waitFor(() => expect(rowPaths()).toEqual(["a", "a/b", "a/b/x.md", "a/y.md", "c", "c/z.md"]));
  await userEvent.click(screen.getByRole("button", { name: "Collapse all folders" }));
  await waitFor(() => expect(rowPaths()).toEqual(["a", "c"]));
  expect(core.callsOf("list_children").length).toBe(0);
});
