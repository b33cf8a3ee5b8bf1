// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, settle } from "../testkit";
import { registerFlushBeforeLeaving } from "./flushBeforeLeaving";
import { folderNode, noteNode, storeTestSetup, vaultAt, type StoreUnderTest } from "./testStore";

const { setup, flushForTest } = storeTestSetup();
afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

const meta = (path: string) => ({ id: "id-" + path, path, title: "", mtime: 0, sha256: "", frontmatter: null, tags: [] });
// a store in a vault with a note open, a tab and some sync state
function busyVault(s: StoreUnderTest) {
  s.store.setState({
    vault: vaultAt(1, "/old"),
    openNote: { path: "a.md", id: "A", title: "a" },
    openTabs: ["a.md"],
    syncEnabled: true,
    syncStatus: "synced",
    docIdByPath: { "a.md": "doc" },
    pendingVaultFolder: { orgId: "o", orgName: "O", previousOrgId: null, reason: null, seedIfEmpty: false },
  });
}

describe("setVault", () => {
  it("installs the vault with its stored colours and order, keeping the note and sync state", () => {
    const s = setup();
    busyVault(s);
    localStorage.setItem("context.itemColors:/new", JSON.stringify({ "a.md": "red" }));
    localStorage.setItem("context.itemOrder:/new", "not json");
    s.store.setState({ session: { user: { id: "u", name: "U", email: "e", image: null }, activeOrganizationId: "org" } });
    s.state().setVault(vaultAt(5, "/new"));
    expect(s.state()).toMatchObject({ vault: { epoch: 5 }, itemColors: { "a.md": "red" }, itemOrder: {}, syncEnabled: true });
    expect(s.state().openNote?.path).toBe("a.md");
    expect(s.services.scopes.ensured).toEqual([{ orgId: "org", vaultPath: "/new", vaultEpoch: 5 }]);
    s.state().setVault(null);
    expect(s.state()).toMatchObject({ vault: null, itemColors: {}, itemOrder: {} });
    expect(s.services.scopes.ensured).toHaveLength(1);
  });
});

describe("adoptOpenedVault", () => {
  it("turns sync off, closes the note, resets the sync fields and lists the new vault", async () => {
    const s = setup({ list_children: [noteNode("n.md")], list_note_titles: [] });
    busyVault(s);
    await s.state().adoptOpenedVault(vaultAt(2, "/new"));
    expect(s.services.disabled).toBe(1);
    expect(s.services.scopes.ensured).toEqual([{ orgId: null, vaultPath: "/new", vaultEpoch: 2 }]);
    expect(s.state()).toMatchObject({
      vault: { path: "/new", epoch: 2 },
      openNote: null,
      openTabs: [],
      syncEnabled: false,
      syncStatus: "offline",
      docIdByPath: {},
      pendingVaultFolder: null,
    });
    expect(s.state().tree!.children!.map((n) => n.path)).toEqual(["n.md"]);
    expect(s.core.callsOf("list_children")[0]!.args).toEqual({ path: "", expectedEpoch: 2 });
  });

  it("seeds an empty vault when asked, and opens the welcome note it wrote", async () => {
    const s = setup({ list_note_titles: [], get_note_meta: meta("Welcome.md"), get_backlinks: [] });
    let listings = 0;
    s.core.handle("list_children", () => (listings++ === 0 ? [] : [noteNode("Welcome.md")]));
    const seeded: Array<number | null> = [];
    s.services.writeStarterContent = async (epoch) => {
      seeded.push(epoch);
      return "Welcome.md";
    };
    await s.state().adoptOpenedVault(vaultAt(3), { seed: true });
    expect(seeded).toEqual([3]);
    expect(s.state().openNote?.path).toBe("Welcome.md");
    expect(s.state().openTabs).toEqual(["Welcome.md"]);
  });

  it("with resync and an active organisation turns sync on instead of seeding", async () => {
    const s = setup({ list_children: [], list_note_titles: [] });
    s.store.setState({ session: { user: { id: "u", name: "U", email: "e", image: null }, activeOrganizationId: "org" } });
    const enable = vi.fn(async () => {});
    s.store.setState({ enableSyncForVault: enable });
    const writer = vi.fn(async () => null);
    s.services.writeStarterContent = writer;
    await s.state().adoptOpenedVault(vaultAt(3), { resync: true, seed: true });
    expect(enable).toHaveBeenCalledOnce();
    expect(writer).not.toHaveBeenCalled();
    expect(s.services.scopes.ensured[0]!.orgId).toBe("org");
  });
});

describe("seedLocalVaultIfEmpty", () => {
  it.each([
    ["a vault with a file at its top level", { tree: folderNode("", [noteNode("x.txt")]) }],
    ["a synced vault", { tree: folderNode("", []), syncEnabled: true }],
    ["no tree", { tree: null }],
  ])("writes nothing into %s", async (_label, fields) => {
    const s = setup();
    const writer = vi.fn(async () => "Welcome.md");
    s.services.writeStarterContent = writer;
    s.store.setState({ vault: vaultAt(1), ...fields });
    await s.state().seedLocalVaultIfEmpty();
    expect(writer).not.toHaveBeenCalled();
  });

  it("stops after writing when another vault opened meanwhile", async () => {
    const s = setup();
    s.store.setState({ vault: vaultAt(1), tree: folderNode("", []) });
    const writing = deferred<string | null>();
    s.services.writeStarterContent = () => writing.promise;
    const seeding = s.state().seedLocalVaultIfEmpty();
    s.store.setState({ vault: vaultAt(2) });
    writing.resolve("Welcome.md");
    await seeding;
    expect(s.core.calls).toEqual([]);
  });
});

describe("opening, forgetting and closing", () => {
  it("openLocalVault opens the folder through the core and adopts it", async () => {
    const s = setup({ open_vault: (a) => ({ path: a.path, name: "new", epoch: 7 }), list_children: [], list_note_titles: [] });
    busyVault(s);
    await s.state().openLocalVault("/new");
    expect(s.core.callsOf("open_vault")[0]!.args).toEqual({ path: "/new" });
    expect(s.state()).toMatchObject({ vault: { path: "/new", epoch: 7 }, openNote: null, openTabs: [] });
    expect(s.services.disabled).toBeGreaterThanOrEqual(1);
  });

  it("openLocalVault passes an opening failure on and keeps the vault", async () => {
    const s = setup({
      open_vault: () => {
        throw "not a folder";
      },
    });
    busyVault(s);
    await expect(s.state().openLocalVault("/nope")).rejects.toBe("not a folder");
    expect(s.state().vault?.path).toBe("/old");
  });

  it("closeLocalVault closes the note and the vault and forgets the last vault, whose failure is ignored", async () => {
    const s = setup({
      clear_last_vault: () => {
        throw "settings not writable";
      },
    });
    busyVault(s);
    s.store.setState({ itemColors: { "a.md": "red" } });
    await s.state().closeLocalVault();
    expect(s.state()).toMatchObject({ vault: null, openNote: null, openTabs: [], syncEnabled: false, pendingVaultFolder: null });
    expect(s.state().itemColors).toEqual({ "a.md": "red" });
    expect(s.core.callsOf("clear_last_vault")).toHaveLength(1);
  });

  it.each([
    ["the open local vault: it closes", "/old", false, null],
    ["another folder: the vault stays", "/other", false, "/old"],
    ["the open vault while synced: it stays", "/old", true, "/old"],
  ])("removeLocalVault of %s", async (_label, path, synced, left) => {
    const s = setup({ remove_recent_vault: null, clear_last_vault: null });
    busyVault(s);
    s.store.setState({ syncEnabled: synced });
    await s.state().removeLocalVault(path);
    expect(s.core.callsOf("remove_recent_vault")[0]!.args).toEqual({ path });
    expect(s.state().vault?.path ?? null).toBe(left);
  });
});

describe("flush before leaving", () => {
  type Case = [string, (s: StoreUnderTest) => Promise<void>, string];
  const cases: Case[] = [
    ["openLocalVault", (s) => s.state().openLocalVault("/new"), "open_vault"],
    ["closeLocalVault", (s) => s.state().closeLocalVault(), "clear_last_vault"],
    ["adoptOpenedVault", (s) => s.state().adoptOpenedVault(vaultAt(2, "/new")), "list_children"],
    ["removeLocalVault of the open vault", (s) => s.state().removeLocalVault("/old"), "clear_last_vault"],
  ];

  it.each(cases)("%s writes the open note's pending edits before it leaves the vault", async (_l, act, command) => {
    const s = setup({
      open_vault: { path: "/new", name: "new", epoch: 2 },
      remove_recent_vault: null,
      clear_last_vault: null,
      list_children: [],
      list_note_titles: [],
    });
    busyVault(s);
    s.store.setState({ syncEnabled: false });
    const flush = deferred<void>();
    let flushes = 0;
    flushForTest(() => {
      flushes++;
      return flush.promise;
    });
    const action = act(s);
    await settle();
    expect(flushes).toBe(1);
    // nothing has left the vault while the write is pending
    expect(s.core.callsOf(command)).toHaveLength(0);
    expect(s.services.disabled).toBe(0);
    expect(s.state().openNote?.path).toBe("a.md");
    flush.resolve();
    await action;
    expect(s.core.callsOf(command).length).toBeGreaterThan(0);
  });

  it("logs a failed flush and goes on", async () => {
    const s = setup({ clear_last_vault: null });
    busyVault(s);
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    flushForTest(async () => {
      throw new Error("disk full");
    });
    await s.state().closeLocalVault();
    expect(error).toHaveBeenCalledWith("flush before closing the vault failed", expect.any(Error));
    expect(s.state().vault).toBeNull();
  });

  it("is one hook: a newer registration replaces the older, and removing an old one leaves the newer", async () => {
    const s = setup({ clear_last_vault: null });
    busyVault(s);
    const calls: string[] = [];
    const removeFirst = registerFlushBeforeLeaving(() => void calls.push("first"));
    flushForTest(() => void calls.push("second"));
    removeFirst();
    await s.state().closeLocalVault();
    expect(calls).toEqual(["second"]);
  });
});
