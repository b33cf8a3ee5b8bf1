import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import type { TreeNode } from "../store/types";
import { installFakeCore, settle, type FakeCore } from "../testkit";
import { AppearanceTab } from "./AppearanceTab";
import { ImportExportTab } from "./ImportExportTab";
import { SidebarResizer } from "./SidebarResizer";
import { clampSidebarWidth, loadSidebarWidth } from "./sidebarWidth";
import { TabStrip } from "./TabStrip";
import { headerName, tabLabel, withoutHome } from "./vaultLine";

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore({ list_children: [], list_note_titles: [] });
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  core.uninstall();
});

describe("sidebar width", () => {
  it.each([
    [500, 100, 264],
    [500, 900, 264],
    [700, 900, 380],
    [700, 300, 300],
    [800, 900, 480],
    [1000, 900, 560],
    [undefined, 900, 560],
    [1200, Number.NaN, 264],
    [1200, 300.6, 301],
  ])("window %s, asked %s → %s", (win, asked, got) => {
    expect(clampSidebarWidth(asked, win)).toBe(got);
  });
  it("a stored width that is not a number loads as 264", () => {
    localStorage.setItem("context.sidebarWidth", "abc");
    expect(loadSidebarWidth(1200)).toBe(264);
  });
  it("the resizer commits arrow steps, Home and a double click", () => {
    const change = vi.fn();
    render(<SidebarResizer width={300} onWidthChange={change} />);
    const sep = screen.getByRole("separator", { name: "Resize sidebar" });
    fireEvent.keyDown(sep, { key: "ArrowRight" });
    fireEvent.keyDown(sep, { key: "ArrowLeft", shiftKey: true });
    fireEvent.keyDown(sep, { key: "Home" });
    fireEvent.doubleClick(sep);
    expect(change.mock.calls).toEqual([[308, true], [268, true], [264, true], [264, true]]);
  });
});

describe("header texts", () => {
  it.each([
    ["/home/ana/Notes/work", "/Notes/work"],
    ["/Users/bo/vault", "/vault"],
    ["C:\\Users\\cy\\Docs\\v", "\\Docs\\v"],
    ["/srv/vault", "/srv/vault"],
  ])("%s shows as %s", (path, shown) => expect(withoutHome(path)).toBe(shown));

  it("names the switch target, then the synced organisation, then the vault", () => {
    const base = { switchingTo: null, syncEnabled: true, activeOrgId: "o1", organizations: [{ id: "o1", name: "Acme" }], vaultName: "v" };
    expect(headerName({ ...base, switchingTo: "Next" })).toBe("Next");
    expect(headerName(base)).toBe("Acme");
    expect(headerName({ ...base, syncEnabled: false })).toBe("v");
  });

  it("labels tabs by the open note's title, the index title, or the bare file name", () => {
    const titles = new Map([["a.md", "Alpha"]]);
    expect(tabLabel("a.md", titles, { path: "a.md", title: "Live" })).toBe("Live");
    expect(tabLabel("a.md", titles, null)).toBe("Alpha");
    expect(tabLabel("d/Page.HTML", titles, null)).toBe("Page");
  });
});

describe("tabs", () => {
  function show(tabs: string[], open: string | null) {
    const opened: string[] = [];
    useApp.setState({
      openTabs: tabs,
      openNote: open ? { path: open, id: null, title: "" } : null,
      titles: [],
      openNoteByPath: async (p: string) => {
        opened.push(p);
        useApp.setState({ openNote: { path: p, id: null, title: "" } });
      },
      closeNote: () => useApp.setState({ openNote: null }),
    });
    render(<TabStrip />);
    return opened;
  }

  it.each([
    ["the active last tab opens the new last one", ["a.md", "b.md", "c.md"], "c.md", "c", ["b.md"], "b.md"],
    ["the active middle tab opens the one moving into its place", ["a.md", "b.md", "c.md"], "b.md", "b", ["c.md"], "c.md"],
    ["the only tab closes the note", ["a.md"], "a.md", "a", [], null],
    ["an unlisted open note opens the first stored tab", ["a.md", "b.md"], "x.md", "x", ["a.md"], "a.md"],
    ["an inactive tab just goes", ["a.md", "b.md"], "a.md", "b", [], "a.md"],
  ])("closing: %s", async (_, tabs, open, label, opened, after) => {
    const calls = show(tabs, open);
    await userEvent.click(screen.getByLabelText(`Close ${label}`));
    await settle();
    expect(calls).toEqual(opened);
    expect(useApp.getState().openNote?.path ?? null).toBe(after);
  });

  it("Delete on the focused tab closes it", async () => {
    show(["a.md", "b.md"], "b.md");
    screen.getByRole("tab", { name: "b" }).focus();
    await userEvent.keyboard("{Delete}");
    await settle();
    expect(useApp.getState().openNote?.path ?? null).toBe("a.md");
  });

  it("shows nothing without tabs and marks the active one", () => {
    show(["a.md", "b.md"], "b.md");
    expect(screen.getAllByRole("tab").map((t) => [t.textContent, t.getAttribute("aria-selected")])).toEqual([
      ["a", "false"],
      ["b", "true"],
    ]);
    cleanup();
    show([], null);
    expect(screen.queryByRole("tablist")).toBeNull();
  });
});

describe("import and export tab", () => {
  beforeEach(() => useApp.setState({ vault: { path: "/v", name: "v", epoch: 4 } }));

  it("imports picked files into the top level and shows the tab's own summary", async () => {
    core.handle("pick_files", ["/x/a.md", "/x/b.bin"]);
    core.handle("import_paths", { imported: [], files: 0, skipped: 2 });
    render(<ImportExportTab />);
    await userEvent.click(screen.getByRole("button", { name: "Import files…" }));
    await screen.findByText("Imported 0 files · 2 skipped.");
    expect(core.callsOf("import_paths")[0]!.args).toEqual({ dest: "", sources: ["/x/a.md", "/x/b.bin"], expectedEpoch: 4 });
  });

  it("a cancelled dialog shows nothing, a failed export shows its error", async () => {
    core.handle("pick_folder", null);
    render(<ImportExportTab />);
    await userEvent.click(screen.getByRole("button", { name: "Import folder…" }));
    expect(core.callsOf("import_paths").length).toBe(0);
    core.handle("pick_folder", "/out");
    core.handle("export_path", () => {
      throw "destination is not writable";
    });
    await userEvent.click(screen.getByRole("button", { name: "Export entire vault…" }));
    await waitFor(() => expect(document.querySelector(".auth-error")?.textContent).toBe("destination is not writable"));
    expect(document.querySelector(".io-result")).toBeNull();
  });
});

describe("appearance tab", () => {
  const file = (path: string): TreeNode => ({ id: path, path, name: path.split("/").pop()!, isDir: false, children: null, childrenLoaded: true, modified: 0 });
  it("lists loaded nodes depth first, sets a colour and clears all, including unlisted paths", async () => {
    const sub: TreeNode = { ...file("d"), isDir: true, children: [file("d/n.md")] };
    useApp.setState({
      vault: { path: "/v", name: "v", epoch: 1 },
      tree: { ...file(""), isDir: true, children: [sub, file("top.html")] },
      itemColors: { gone: "blue" },
    });
    render(<AppearanceTab />);
    expect([...document.querySelectorAll(".appearance-row")].map((r) => [r.querySelector(".appearance-name")!.textContent, (r as HTMLElement).style.paddingLeft])).toEqual([
      ["d", "12px"],
      ["n", "28px"],
      ["top", "12px"],
    ]);
    expect(screen.queryByText(/Clear all colors/)).toBeNull();
    await userEvent.click(screen.getByRole("radiogroup", { name: "Color for n" }).querySelector('[aria-label="Teal"]')!);
    expect(useApp.getState().itemColors).toEqual({ gone: "blue", "d/n.md": "teal" });
    await userEvent.click(screen.getByRole("button", { name: "Clear all colors (1)" }));
    await act(async () => settle());
    expect(useApp.getState().itemColors).toEqual({});
  });
});
