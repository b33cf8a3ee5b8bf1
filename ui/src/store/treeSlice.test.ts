// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { settle } from "../testkit";
import { folderNode, noteNode, storeTestSetup, vaultAt } from "./testStore";

const { setup } = storeTestSetup();
afterEach(() => {
  localStorage.clear();
});

const paths = (nodes: { path: string }[] | null | undefined) => (nodes ?? []).map((n) => n.path);

describe("refreshTree", () => {
  it("lists the loaded folders again and keeps a loaded sub-folder loaded inside its new parent", async () => {
    const { core, store, state } = setup();
    store.setState({
      vault: vaultAt(3),
      tree: folderNode("", [folderNode("a", [folderNode("a/b", [])]), folderNode("c")]),
    });
    const refresh = state().refreshTree();
    core.next("list_children").resolve([folderNode("a"), folderNode("c"), noteNode("new.md")]);
    await settle();
    // both loaded folders in one call, shallow first, pinned to the noted epoch
    expect(core.pending("list_folders").map((c) => c.args)).toEqual([{ paths: ["a", "a/b"], expectedEpoch: 3 }]);
    core.next("list_folders").resolve([
      { path: "a", children: [folderNode("a/b"), noteNode("a/x.md")] },
      { path: "a/b", children: [noteNode("a/b/deep.md")] },
    ]);
    await refresh;

    const tree = state().tree!;
    expect(tree).toMatchObject({ id: "", name: "v3", path: "", isDir: true, childrenLoaded: true });
    expect(paths(tree.children)).toEqual(["a", "c", "new.md"]);
    const b = tree.children![0]!.children![0]!;
    expect(b).toMatchObject({ path: "a/b", childrenLoaded: true });
    expect(paths(b.children)).toEqual(["a/b/deep.md"]);
  });

  it("asks for the loaded folders without waiting for the top level, and places answers that come first", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(2), tree: folderNode("", [folderNode("a", [noteNode("a/old.md")])]) });
    const refresh = state().refreshTree();
    const top = core.next("list_children");
    expect(top.args).toEqual({ path: "", expectedEpoch: 2 });
    core.next("list_folders").resolve([{ path: "a", children: [noteNode("a/new.md")] }]);
    await settle();
    expect(paths(state().tree!.children![0]!.children)).toEqual(["a/old.md"]);
    top!.resolve([folderNode("a"), noteNode("b.md")]);
    await refresh;
    expect(paths(state().tree!.children)).toEqual(["a", "b.md"]);
    expect(paths(state().tree!.children![0]!.children)).toEqual(["a/new.md"]);
  });

  it.each<[string, (call: { resolve(v: unknown): void; reject(e: unknown): void }) => void, string[]]>([
    ["a folder refused by the core", (c) => c.resolve([{ path: "a", error: "could not read a" }, { path: "b", children: [noteNode("b/n.md")] }]), ["a"]],
    ["a failed call for all folders", (c) => c.reject("could not read"), ["a", "b"]],
  ])("shows %s as not listed, without its old children", async (_, answer, unlisted) => {
    const { core, store, state } = setup();
    const old = folderNode("", [folderNode("a", [noteNode("a/old.md")]), folderNode("b", [noteNode("b/old.md")])]);
    store.setState({ vault: vaultAt(1), tree: old });
    const refresh = state().refreshTree();
    core.next("list_children").resolve([folderNode("a"), folderNode("b")]);
    answer(await core.nextAfterSettle("list_folders"));
    await refresh;
    for (const folder of state().tree!.children!) {
      if (unlisted.includes(folder.path)) expect(folder).toMatchObject({ childrenLoaded: false, children: [] });
      else expect(paths(folder.children)).toEqual([`${folder.path}/n.md`]);
    }
  });

  it("changes nothing when the root listing arrives after another vault opened", async () => {
    const { core, store, state } = setup();
    const oldTree = folderNode("", [noteNode("old.md")]);
    store.setState({ vault: vaultAt(1), tree: oldTree });
    const refresh = state().refreshTree();
    store.setState({ vault: vaultAt(2) });
    core.next("list_children").resolve([noteNode("late.md")]);
    await refresh;
    expect(state().tree).toBe(oldTree);
  });

  it("drops a refused epoch silently and passes other failures on", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(1), tree: null });
    const stale = state().refreshTree();
    core.next("list_children").reject("vault-mismatch: caller pinned vault epoch 1, but epoch 2 is open");
    await expect(stale).resolves.toBeUndefined();
    const failing = state().refreshTree();
    core.next("list_children").reject("no vault is open");
    await expect(failing).rejects.toBe("no vault is open");
    expect(state().tree).toBeNull();
  });

  it("never lets an older listing that finishes last overwrite a newer one", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(1), tree: null });
    const older = state().refreshTree();
    const newer = state().refreshTree();
    const [first, second] = core.pending("list_children");
    second!.resolve([noteNode("newer.md")]);
    await newer;
    first!.resolve([noteNode("older.md")]);
    await older;
    expect(paths(state().tree!.children)).toEqual(["newer.md"]);
  });

  it("applies overlapping listings that finish in order, the later one last", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(1), tree: null });
    const older = state().refreshTree();
    const newer = state().refreshTree();
    const [first, second] = core.pending("list_children");
    first!.resolve([noteNode("older.md")]);
    await older;
    expect(paths(state().tree!.children)).toEqual(["older.md"]);
    second!.resolve([noteNode("newer.md")]);
    await newer;
    expect(paths(state().tree!.children)).toEqual(["newer.md"]);
  });
});

describe("loadChildren and refreshTitles", () => {
  it("fill one folder of the tree under the noted epoch", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(4), tree: folderNode("", [folderNode("a")]) });
    const loading = state().loadChildren("a");
    expect(core.next("list_children").args).toEqual({ path: "a", expectedEpoch: 4 });
    core.next("list_children").resolve([noteNode("a/n.md")]);
    await loading;
    expect(state().tree!.children![0]).toMatchObject({ childrenLoaded: true, children: [{ path: "a/n.md" }] });
  });

  it("drop answers that arrive after another vault opened", async () => {
    const { core, store, state } = setup();
    const tree = folderNode("", [folderNode("a")]);
    store.setState({ vault: vaultAt(1), tree, titles: [] });
    const loading = state().loadChildren("a");
    const titles = state().refreshTitles();
    store.setState({ vault: vaultAt(2) });
    core.next("list_children").resolve([noteNode("a/n.md")]);
    core.next("list_note_titles").resolve([{ id: "1", path: "x.md", title: "X" }]);
    await Promise.all([loading, titles]);
    expect(state().tree).toBe(tree);
    expect(state().titles).toEqual([]);
  });

  it("set the titles; a refused epoch is dropped, another failure reaches the caller", async () => {
    const { core, store, state } = setup();
    store.setState({ vault: vaultAt(1) });
    const ok = state().refreshTitles();
    core.next("list_note_titles").resolve([{ id: "1", path: "x.md", title: "X" }]);
    await ok;
    expect(state().titles).toHaveLength(1);
    const stale = state().refreshTitles();
    core.next("list_note_titles").reject(new Error("vault-mismatch: pinned 1"));
    await expect(stale).resolves.toBeUndefined();
    const failing = state().loadChildren("a");
    core.next("list_children").reject("path does not exist");
    await expect(failing).rejects.toBe("path does not exist");
  });
});

describe("colours, order and sort", () => {
  it("stores a colour for the vault and tells the user when the team could not get it", async () => {
    const { services, store, state } = setup();
    services.sync.setItemColor = async () => {
      throw new Error("offline");
    };
    store.setState({ vault: vaultAt(1, "/v"), itemColors: { "b.md": "red" } });
    state().setItemColor("a.md", "blue");
    state().setItemColor("b.md");
    expect(state().itemColors).toEqual({ "a.md": "blue" });
    expect(JSON.parse(localStorage.getItem("context.itemColors:/v")!)).toEqual({ "a.md": "blue" });
    await settle();
    expect(services.toasts.map((t) => [t.text, t.tone])).toEqual([
      ["Couldn't save that color for the team", "error"],
      ["Couldn't save that color for the team", "error"],
    ]);
  });

  it("adopts the local colours into the members' map once per vault", async () => {
    const { services, store, state } = setup();
    const shared: string[] = [];
    services.sync.setItemColor = async (path) => void shared.push(path);
    store.setState({ vault: vaultAt(1, "/v"), itemColors: { "mine.md": "red", "both.md": "red" } });
    state().applyVaultColors({ "both.md": "green", "theirs.md": "blue" });
    await settle();
    expect(state().itemColors).toEqual({ "both.md": "green", "theirs.md": "blue", "mine.md": "red" });
    expect(shared).toEqual(["mine.md"]);
    expect(localStorage.getItem("context.itemColors.adopted:/v")).toBe("1");

    store.setState({ itemColors: { "local.md": "red" } });
    state().applyVaultColors({ "theirs.md": "blue" });
    expect(state().itemColors).toEqual({ "theirs.md": "blue" });
  });

  it("stores the order only with a vault open, and the sort always", () => {
    const { store, state } = setup();
    state().setItemOrder({ "": ["b", "a"] });
    expect(state().itemOrder).toEqual({});
    store.setState({ vault: vaultAt(1, "/v") });
    state().setItemOrder({ "": ["b", "a"] });
    expect(JSON.parse(localStorage.getItem("context.itemOrder:/v")!)).toEqual({ "": ["b", "a"] });
    state().setTreeSort("name");
    expect([state().treeSort, localStorage.getItem("context.treeSort")]).toEqual(["name", "name"]);
  });
});
