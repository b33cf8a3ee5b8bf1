// @vitest-environment node
// The registry against the team-server double: binding a vault, the first
// pass, notes missing on disk, and the passes' checkpoint and order.
import { describe, expect, it, vi } from "vitest";
import { docIdOf } from "../../server/records";
import { doubleInstalled } from "../../server/testDouble";
import { device, docOf, onTheDouble, reconcile, serverNotes, srv, synced, team, type Device } from "./registryDoubleKit";

describe.skipIf(!doubleInstalled)("the vault registry against the double", () => {
  onTheDouble();

  describe("reconcile", () => {
    it("registers local folders shallowest first and the notes under their own ids, and keeps it all in the checkpoint", async () => {
      const d = await device({ files: { "a/b/one.md": "1", "a/two.md": "2", "top.txt": "t", "a/pic.png": "x" }, folders: ["a/b/c"] });
      expect(await reconcile(d)).toEqual({ seeded: false });
      const { folders } = await d.other.listFolderRegistry(d.reg.vaultId!);
      const byPath = Object.fromEntries(folders.map((f) => [f.path, f]));
      expect(Object.keys(byPath).sort()).toEqual(["a", "a/b", "a/b/c"]);
      expect([byPath["a/b"].parentId, byPath["a/b/c"].parentId]).toEqual([byPath.a.id, byPath["a/b"].id]);
      expect(await serverNotes(d)).toEqual({
        "a/b/one.md": d.disk.ids.get("a/b/one.md"),
        "a/two.md": d.disk.ids.get("a/two.md"),
        "top.txt": d.disk.ids.get("top.txt"),
      });
      expect(d.reg.getMapping("a/two.md")).toEqual({ vaultId: d.reg.vaultId, docId: d.disk.ids.get("a/two.md") });

      const stored = JSON.parse(d.disk.config!);
      // the notes' texts have not gone up yet: each is marked as made here
      expect(Object.keys(stored)).toEqual(["organizationId", "server", "serverVaultId", "docs", "folders", "pushed", "baseline", "createdHere"]);
      expect(stored.serverVaultId).toBe(d.reg.vaultId);
      expect(Object.keys(stored.baseline)).toHaveLength(3);
      expect([...stored.createdHere].sort()).toEqual(Object.values(stored.docs).sort());
      expect(d.reg.hasFailures()).toBe(false);
    });

    it.each([
      ["the checkpoint's vault when the organisation has it", "second", "second"],
      ["the first vault when the checkpoint names another", "elsewhere", "first"],
      ["the first vault without a checkpoint", null, "first"],
    ])("chooses %s", async (_, stampFor, expected) => {
      const t = await team();
      const first = await t.api.createVault({ name: "First", organizationId: t.orgId });
      const second = await t.api.createVault({ name: "Second", organizationId: t.orgId });
      const ids: Record<string, string> = { first: first.id, second: second.id, elsewhere: "no-such-vault" };
      const config = stampFor ? JSON.stringify({ serverVaultId: ids[stampFor], pushed: ["p1"], baseline: { p1: "gone.md" } }) : null;
      const d = await device({ config }, t);
      await reconcile(d);
      expect(d.reg.vaultId).toBe(ids[expected]);
      expect(d.scope.serverVaultId).toBe(ids[expected]);
      // what the checkpoint confirmed counts only for the vault it was written for
      expect(d.reg.isPushed("p1")).toBe(stampFor === expected);
    });

    it("keeps the attachment record in the checkpoint, and reads it back only for the same server vault", async () => {
      const d = await device({ files: { "a.md": "a" } });
      await reconcile(d);
      const record = d.reg.attachmentDigests();
      record.set("attachments/日本語 図.png", "d1");
      record.set("attachments/x.png", "d2");
      record.forget("attachments/x.png");
      await d.reg.flushCheckpoint();
      expect(JSON.parse(d.disk.config!).attachments).toEqual({ "attachments/日本語 図.png": "d1" });

      // the next start of the program reads it back
      const again = await device({ config: d.disk.config, files: { "a.md": "a" } }, d);
      await reconcile(again);
      expect([...again.reg.attachmentDigests().all()]).toEqual([["attachments/日本語 図.png", "d1"]]);
      const elsewhere = await device({ config: JSON.stringify({ ...JSON.parse(d.disk.config!), serverVaultId: "no-such-vault" }) }, d);
      await reconcile(elsewhere);
      expect(elsewhere.reg.attachmentDigests().all().size).toBe(0);

      // a late record from an ended scope lands nowhere
      const late = elsewhere.reg.attachmentDigests();
      elsewhere.scopes.begin({ orgId: elsewhere.orgId, vaultPath: "/other", vaultEpoch: elsewhere.disk.epoch + 1 });
      late.set("attachments/late.png", "d3");
      expect(elsewhere.reg.syncedAttachments.size).toBe(0);
    });

    it("creates the server vault when the organisation has none, and reports a refused creation", async () => {
      const d = await device();
      srv.faults.status("/api/vaults", 500, { method: "POST", times: 1, body: { message: "vaults are full" } });
      await expect(reconcile(d)).rejects.toThrow("No accessible note collection in this vault yet. vaults are full");
      await reconcile(d);
      const vaults = (await d.api.listVaults()).filter((v) => v.organizationId === d.orgId);
      expect(vaults.map((v) => [v.id, v.name])).toEqual([[d.reg.vaultId, "Team vault"]]);
    });

    it("refuses a partial tree", async () => {
      const d = await device({ files: { "a/x.md": "x" } });
      d.disk.core.handle("list_tree", () => ({
        id: "", name: "", path: "", isDir: true, childrenLoaded: true, modified: 0,
        children: [{ id: "a", name: "a", path: "a", isDir: true, children: [], childrenLoaded: false, modified: 0 }],
      }));
      await expect(reconcile(d)).rejects.toThrow('[registry] partial tree at "a" — refusing to reconcile');
    });

    it.each([
      ["an empty vault", {}, true],
      ["a vault with one folder", { folders: ["kept"] }, false],
    ])("starter content for %s: %s", async (_, init, seeded) => {
      const d = await device(init);
      expect(await reconcile(d, true)).toEqual({ seeded });
      expect(d.disk.files.has("Welcome.md")).toBe(seeded);
      if (seeded) expect(Object.keys(await serverNotes(d))).toContain("Welcome.md");
    });
  });

  describe("a first pass without a baseline", () => {
    it("writes the server's notes that are missing here, and nothing else from the server", async () => {
      const t = await team();
      const vault = await t.api.createVault({ name: "V", organizationId: t.orgId });
      const folder = await t.other.createFolder({ vaultId: vault.id, name: "shared", path: "shared", parentId: null });
      await t.other.createFolder({ vaultId: vault.id, name: "empty", path: "empty", parentId: null });
      const a = await t.other.createNote({ vaultId: vault.id, relPath: "shared/a.md", title: "a", folderId: folder.id });
      const b = await t.other.createNote({ vaultId: vault.id, relPath: "shared/b.md", title: "b", folderId: folder.id });
      const gone = await t.other.createNote({ vaultId: vault.id, relPath: "old.md", title: "old", folderId: null });
      await t.other.deleteNote(docIdOf(gone)!);
      const d = await device({ files: { "old.md": "mine" } }, t);
      d.disk.storeDoc(docIdOf(b)!, "stored here before");

      await reconcile(d);
      expect(d.disk.files.get("shared/a.md")).toBe("");
      expect(d.disk.files.get("shared/b.md")).toBe("stored here before");
      expect(d.disk.folders.has("empty")).toBe(false);
      expect(d.disk.files.get("old.md")).toBe("mine");
      expect(d.disk.callsOf("trash_note").concat(d.disk.callsOf("rename_path"), d.disk.callsOf("ensure_folder"))).toEqual([]);
      expect(d.reg.pathForDocId(docIdOf(a)!)).toBe("shared/a.md");
      expect(d.reg.baselineVaultId).toBe(vault.id);
    });
  });

  describe("notes missing on disk", () => {
    it.each([
      ["the text of its stored document", (d: Device, id: string) => d.disk.storeDoc(id, "Hello world"), "Hello world"],
      ["an empty file when nothing is stored", () => {}, ""],
    ])("are written back with %s", async (_, prepare, text) => {
      const d = await synced({ "n.md": "Hello world" });
      const id = docOf(d, "n.md");
      prepare(d, id);
      d.disk.files.delete("n.md");
      await d.reg.pull();
      expect(d.disk.files.get("n.md")).toBe(text);
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("are left missing, with a failure, when the stored document cannot be read", async () => {
      const d = await synced({ "n.md": "Hello" });
      d.disk.files.delete("n.md");
      d.disk.core.handle("load_yjs_state", () => {
        throw "database is locked";
      });
      await d.reg.pull();
      expect(d.disk.files.has("n.md")).toBe(false);
      expect(d.reg.failures()).toEqual([
        { kind: "materialize", path: "n.md", docId: docOf(d, "n.md"), reason: "database is locked", code: null },
      ]);
    });
  });

  it("an idle pass rewrites no unchanged checkpoint and announces no map change; a change is both", async () => {
    const d = await synced({ "x.md": "x" });
    await d.reg.pull();
    let announced = 0;
    d.reg.setMapListener(() => announced++);
    const writes = d.disk.callsOf("set_vault_config").length;
    await d.reg.pull();
    expect(d.disk.callsOf("set_vault_config")).toHaveLength(writes);
    expect(announced).toBe(0);
    d.disk.files.set("y.md", "y");
    await d.reg.pull();
    expect(d.disk.callsOf("set_vault_config").length).toBeGreaterThan(writes);
    expect(announced).toBeGreaterThan(0);
    expect(Object.keys(JSON.parse(d.disk.config!).docs).sort()).toEqual(["x.md", "y.md"]);
  });

  it("an idle pass builds no checkpoint; a pass that moves the baseline builds it again at its end", async () => {
    const d = await synced({ "x.md": "x" });
    await d.reg.pull();
    const stringify = vi.spyOn(JSON, "stringify");
    const built = () => stringify.mock.calls.filter(([v]) => typeof v === "object" && v !== null && "docs" in v).length;
    await d.reg.pull();
    expect(built()).toBe(0);
    d.disk.files.set("y.md", "y");
    await d.reg.pull();
    expect(built()).toBe(2);
    expect(Object.keys(JSON.parse(d.disk.config!).baseline)).toHaveLength(2);
  });

  it("pulls run one after another and each caller gets its own answer", async () => {
    const d = await synced({ "x.md": "x" });
    d.disk.files.delete("x.md");
    const order: string[] = [];
    const first = d.reg.pull().then((v) => (order.push("first"), v));
    const second = d.reg.pull().then((v) => (order.push("second"), v));
    expect(await Promise.all([first, second])).toEqual([true, false]);
    expect(order).toEqual(["first", "second"]);
    d.disk.core.handle("list_tree", () => {
      throw "tree unavailable";
    });
    await expect(d.reg.pull()).rejects.toBe("tree unavailable");
  });
});
