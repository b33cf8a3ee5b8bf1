// @vitest-environment node
// The registry against the team-server double: deletions and lost access,
// the guards against mass changes and unsafe paths, local operations, and
// work that outlives its scope.
import { describe, expect, it } from "vitest";
import { docIdOf } from "../../server/records";
import { doubleInstalled } from "../../server/testDouble";
import { sleepUnlessAborted } from "../core/retry";
import { ORPHAN_REASONS } from "./inbound/step";
import { device, docOf, faults, onTheDouble, reconcile, serverNotes, srv, stamp, synced, team, type Device } from "./registryDoubleKit";
import { VaultRegistry } from "./vaultRegistry";

describe.skipIf(!doubleInstalled)("the vault registry against the double", () => {
  onTheDouble();

  describe("deletions and lost access from the server", () => {
    const deny = (d: Device, id: string) =>
      d.other.createShare({ resourceType: "file", resourceId: id, principalType: "org", permission: "denied" } as never);

    it.each([
      // what happened, pushed here, text on disk, expected
      ["deleted", true, "text", "trashed"],
      ["deleted", false, "text", "orphan"],
      ["deleted", false, "  \n", "trashed"],
      ["revoked", true, "text", "trashed"],
      ["revoked", false, "text", "orphan"],
    ] as const)("%s, pushed %s, file %j: %s", async (what, pushed, text, expected) => {
      const d = await synced({ "keep.md": "k", "n.md": text }, { pushed });
      const id = docOf(d, "n.md");
      if (what === "deleted") await d.other.deleteNote(id);
      else await deny(d, id);
      await d.reg.pull();
      if (expected === "trashed") {
        const [trashPath] = [...d.disk.trash.keys()];
        expect(trashPath).toMatch(/^\.context\/trash\/\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d-\d{3}Z\/n\.md$/);
        expect(d.disk.files.has("n.md")).toBe(false);
        expect(d.log).toContain(`removed ${id} n.md -> ${trashPath}`);
        expect(d.reg.baselineDocs.has(id)).toBe(false);
        expect(d.reg.hasFailures()).toBe(false);
      } else {
        expect(d.disk.files.get("n.md")).toBe(text);
        expect(d.reg.failures()).toEqual([{ kind: "orphan", path: "n.md", docId: id, reason: ORPHAN_REASONS[what], code: null }]);
      }
      // neither kind is registered again
      expect(Object.keys(await serverNotes(d))).toEqual(["keep.md"]);
    });

    it.each([
      ["its notes confirmed here: the folder goes after them", true, false],
      ["an unconfirmed note left in it: the folder stays, and is not registered a second time", false, true],
    ])("a folder denied to the team, %s", async (_, pushed, stays) => {
      const d = await synced({ "plans/q.md": "text", "keep.md": "k" }, { pushed });
      const folderId = d.reg.getFolderId("plans")!;
      await d.other.createShare({ resourceType: "folder", resourceId: folderId, principalType: "org", permission: "denied" } as never);
      await d.reg.pull();
      await d.reg.pull();
      expect(d.disk.files.has("plans/q.md")).toBe(stays);
      expect(d.disk.folders.has("plans")).toBe(stays);
      await d.other.revokeShare([...srv.state.shares.values()].find((sh) => sh.resourceId === folderId)!.id);
      const { folders } = await d.other.listFolderRegistry(d.reg.vaultId!);
      expect(folders.map((f) => f.path)).toEqual(["plans"]);
    });

    it("a deleted note whose local copy is gone too trashes nothing and is not written back", async () => {
      const d = await synced({ "n.md": "text", "keep.md": "k" });
      await d.other.deleteNote(docOf(d, "n.md"));
      d.disk.files.delete("n.md");
      await d.reg.pull();
      expect(d.disk.trash.size).toBe(0);
      expect(d.disk.files.has("n.md")).toBe(false);
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("without a tombstone list a note gone from the listing is kept and not registered again", async () => {
      const d = await synced({ "n.md": "text", "keep.md": "k" });
      await deny(d, docOf(d, "n.md"));
      const { notes } = await d.other.listNoteRegistry(d.reg.vaultId!);
      faults().add({ path: "/api/notes", method: "GET", status: 200, body: { notes } });
      await d.reg.pull();
      expect(d.disk.files.get("n.md")).toBe("text");
      expect(d.disk.trash.size).toBe(0);
      srv.faults.clear();
      expect(Object.keys(await serverNotes(d))).toEqual(["keep.md"]);
    });

    it.each([
      ["deleted here", false, false],
      ["deleted here, a pass between", false, true],
      ["deleted on the server and gone here too, a pass between", true, true],
      ["deleted on the server and trashed here", true, true],
    ])("a new note at the path of a note %s is registered as a new note", async (how, byOther, passBetween) => {
      const d = await synced({ "n.md": "old", "keep.md": "k" });
      const old = docOf(d, "n.md");
      if (byOther) await d.other.deleteNote(old);
      else await d.reg.deletePath("n.md");
      if (!how.endsWith("trashed here")) d.disk.files.delete("n.md"), d.disk.ids.delete("n.md");
      if (passBetween) await d.reg.pull();
      expect(d.disk.files.has("n.md")).toBe(false);
      d.disk.files.set("n.md", "a new note");
      await d.reg.pull();
      await d.reg.pull();
      const server = await serverNotes(d);
      expect(Object.keys(server).sort()).toEqual(["keep.md", "n.md"]);
      expect(server["n.md"]).not.toBe(old);
      expect(d.reg.getMapping("n.md")?.docId).toBe(server["n.md"]);
      expect(d.disk.files.get("n.md")).toBe("a new note");
      expect(d.reg.hasFailures()).toBe(false);
    });

    it("one trash stamp serves the whole step", async () => {
      const d = await synced({ "a.md": "a", "b/c.md": "c", "keep.md": "k" });
      await d.other.deleteNote(docOf(d, "a.md"));
      await d.other.deleteNote(docOf(d, "b/c.md"));
      await d.reg.pull();
      const stamps = new Set([...d.disk.trash.keys()].map((p) => p.split("/")[2]));
      expect([d.disk.trash.size, stamps.size]).toEqual([2, 1]);
    });

    it("a folder deleted on the server is removed here when empty and forgotten", async () => {
      const d = await synced({ "gone/x.md": "x", "keep.md": "k" });
      await d.other.deleteFolder(d.reg.getFolderId("gone")!);
      await d.reg.pull();
      expect(d.disk.folders.has("gone")).toBe(false);
      expect(d.reg.getFolderId("gone")).toBeNull();
    });
  });

  describe("the mass-change guards", () => {
    const files = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => [`n${String(i).padStart(3, "0")}.md`, `note ${i}`]));

    it.each([
      // baseline, deletions, trashed
      [10, 5, 5],
      [10, 6, 0],
      [200, 40, 40],
      [200, 41, 0],
    ])("baseline %i, %i deletions: %i trashed", async (n, deletions, trashed) => {
      const d = await synced(files(n));
      const doomed = Object.keys(files(n)).slice(0, deletions);
      for (const p of doomed) await d.other.deleteNote(docOf(d, p));
      await d.reg.pull();
      expect(d.disk.trash.size).toBe(trashed);
      const refused = d.reg.failures().filter((f) => f.kind === "inbound");
      expect(refused).toHaveLength(deletions - trashed);
      if (trashed === 0) {
        const limit = n === 10 ? 5 : 40;
        expect(refused[0].reason).toBe(`refused: ${deletions} deletions in one pass exceeds the ${limit} safety limit`);
      }
      // refused ones stay on disk and are not registered again
      expect(Object.keys(await serverNotes(d))).toHaveLength(n - deletions);
    }, 30_000);

    it.each([
      [10, 20, 20],
      [10, 21, 0],
    ])("baseline %i, %i moves on the server: %i followed", async (n, moves, followed) => {
      const d = await synced(files(Math.max(n, moves)));
      const moving = Object.keys(files(Math.max(n, moves))).slice(0, moves);
      for (const p of moving) await d.other.updateNote(docOf(d, p), { relPath: `moved/${p}`, folderId: null });
      await d.reg.pull();
      expect(d.disk.callsOf("rename_path")).toHaveLength(followed);
      const total = Math.max(n, moves);
      expect(Object.keys(await serverNotes(d))).toHaveLength(total);
    }, 30_000);
  });

  describe("unsafe paths from the server", () => {
    it.each([["notes/.hidden.md"], ["node_modules/x.md"], [`${"a/".repeat(512)}x.md`.slice(-1025)], ["notes/a.pdf"]])(
      "%s is neither mapped nor written",
      async (bad) => {
        const t = await team();
        const vault = await t.api.createVault({ name: "V", organizationId: t.orgId });
        const note = await t.other.createNote({ vaultId: vault.id, relPath: "fine.md", title: "f", folderId: null });
        srv.state.notes.get(docIdOf(note)!).relPath = bad;
        const d = await device({}, t);
        await reconcile(d);
        expect(d.disk.callsOf("write_note_if_missing")).toEqual([]);
        expect(d.reg.getMapping(bad)).toBeNull();
        expect(d.reg.failures()).toEqual([
          { kind: "inbound", path: bad, docId: docIdOf(note), reason: "unsafe path from server", code: null },
        ]);
      },
    );

    it("a move to an unsafe path and an unsafe server folder are refused and recorded", async () => {
      const d = await synced({ "x.md": "x" });
      const id = docOf(d, "x.md");
      srv.state.notes.get(id).relPath = ".git/x.md";
      const folder = await d.other.createFolder({ vaultId: d.reg.vaultId!, name: "f", path: "f", parentId: null });
      srv.state.folders.get(folder.id).path = ".git/hooks";
      await d.reg.pull();
      expect([...d.disk.files.keys()]).toEqual(["x.md"]);
      expect([...d.disk.folders]).toEqual([]);
      expect(d.reg.failures().map((f) => [f.path, f.reason])).toEqual(
        expect.arrayContaining([
          [".git/hooks", "unsafe folder path from server"],
          [".git/x.md", "unsafe path from server"],
        ]),
      );
    });
  });

  describe("local operations", () => {
    it("registerNote maps a note once; a conflict without a code is a document id conflict", async () => {
      const d = await synced({});
      const first = await d.reg.registerNote("Plan.MD", "Plan", "plan-id");
      expect(first).toEqual({ vaultId: d.reg.vaultId, docId: "plan-id" });
      expect(await d.reg.registerNote("Plan.MD", "Plan", "plan-id")).toEqual(first);
      srv.faults.status("/api/notes", 409, { method: "POST", body: { message: "taken" } });
      expect(await d.reg.registerNote("b.md", "B", "b-id")).toBeNull();
      expect(d.reg.failures().at(-1)).toEqual({ kind: "note", path: "b.md", docId: "b-id", reason: "409: taken", code: "doc_id_conflict" });
      expect(d.reg.getMapping("b.md")).toBeNull();
    });

    it("registerFolder answers the folder id and maps it; a server failure is a record", async () => {
      const d = await synced({});
      const id = await d.reg.registerFolder("New Folder", "New Folder");
      expect(id).toBe(d.reg.getFolderId("New Folder"));
      srv.faults.status("/api/folders", 500, { method: "POST" });
      expect(await d.reg.registerFolder("Other", "Other")).toBeNull();
      expect(d.reg.failures().at(-1)).toMatchObject({ kind: "folder", path: "Other", code: "INJECTED" });
    });

    it.each([
      ["the server already forgot it (404)", async (d: Device) => d.other.deleteNote(docOf(d, "x.md")), true],
      ["the server fails (500)", async () => void srv.faults.status(/^\/api\/notes\//, 500, { method: "DELETE" }), false],
    ])("deletePath when %s", async (_, prepare, done) => {
      const d = await synced({ "x.md": "x" });
      const id = docOf(d, "x.md");
      await prepare(d);
      const outcome = await d.reg.deletePath("x.md").then(() => "ok", (e) => e);
      expect(outcome === "ok").toBe(done);
      expect(d.reg.getMapping("x.md")?.docId ?? null).toBe(done ? null : id);
      expect(d.reg.isPushed(id)).toBe(!done);
    });

    it("deleting a folder drops every mapping below it", async () => {
      const d = await synced({ "f/a.md": "a", "f/g/b.md": "b", "c.md": "c" });
      await d.reg.deletePath("f");
      expect(d.reg.mappedNotes().map((m) => m.relPath)).toEqual(["c.md"]);
      expect([d.reg.getFolderId("f"), d.reg.getFolderId("f/g")]).toEqual([null, null]);
    });

    it("setColor updates a mapped folder or note and answers false for an unmapped path", async () => {
      const d = await synced({ "f/a.md": "a" });
      expect(await d.reg.setColor("f", "#ff0000")).toBe(true);
      expect(await d.reg.setColor("f/a.md", "#00ff00")).toBe(true);
      expect(await d.reg.setColor("nope.md", "#00ff00")).toBe(false);
      const colors: Record<string, string>[] = [];
      d.reg.setColorListener((c) => void colors.push(c));
      await d.reg.pull();
      expect(colors).toEqual([{ f: "#ff0000", "f/a.md": "#00ff00" }]);
    });

    it("a frozen root shows its toast once per path and records the code", async () => {
      const d = await synced({ "f/a.md": "a" });
      await d.api.updateVaultSettings(d.reg.vaultId!, { rootFrozen: true });
      d.disk.files.set(`root-${stamp}.md`, "r");
      await d.reg.pull();
      await d.reg.pull();
      expect(d.reg.failures().map((f) => f.code)).toEqual(["root_frozen"]);
      expect(d.toasts).toEqual([`"root-${stamp}.md" can't sync — this vault's root is frozen. Move it into a folder to sync it.`]);
    });
  });

  describe("stale and late work", () => {
    it("a pass whose scope ended while the server answered late writes nothing", async () => {
      const d = await synced({ "x.md": "x" });
      d.disk.files.delete("x.md");
      d.disk.files.set("new.md", "n");
      const callsBefore = d.disk.core.calls.length;
      const configBefore = d.disk.config;
      faults().delay("/api/notes", 300, { method: "GET", times: 1 });
      const pass = d.reg.pull();
      await new Promise((r) => setTimeout(r, 100));
      d.scopes.end();
      expect(await pass).toBe(false);
      await d.reg.flushCheckpoint();
      const after = d.disk.core.calls.slice(callsBefore).map((c) => c.command);
      expect(after.filter((c) => c !== "list_tree")).toEqual([]);
      expect(d.disk.config).toBe(configBefore);
      expect(Object.keys(await serverNotes(d))).toEqual(["x.md"]);
    });

    it("a registration answered after the scope ended maps nothing", async () => {
      const d = await synced({});
      faults().delay("/api/notes", 200, { method: "POST", times: 1 });
      const registering = d.reg.registerNote("late.md", "late", "late-id");
      await new Promise((r) => setTimeout(r, 50));
      d.scopes.end();
      expect(await registering).toBeNull();
      expect(d.reg.getMapping("late.md")).toBeNull();
    });

    it("a vault that changed under the inbound step ends it quietly", async () => {
      const d = await synced({ "a.md": "a", "b.md": "b" });
      await d.other.updateNote(docOf(d, "a.md"), { relPath: "m/a.md", folderId: null });
      await d.other.updateNote(docOf(d, "b.md"), { relPath: "m/b.md", folderId: null });
      d.reg.setInboundHost({ releaseDoc: async () => void (d.disk.epoch += 1), notePathChanged() {}, noteRemoved() {} });
      await d.reg.pull();
      expect(d.disk.callsOf("rename_path")).toHaveLength(1);
      expect(d.reg.failures().filter((f) => f.kind === "inbound")).toEqual([]);
    });

    it("a registration that keeps failing on the server is a failure record after three attempts", async () => {
      const d = await device({ folders: ["f"] });
      const rule = srv.faults.status("/api/folders", 503, { method: "POST" });
      await reconcile(d);
      const hits = faults().list().find((r) => r.id === rule)?.hits;
      expect(hits).toBe(3);
      expect(d.reg.failures()).toEqual([{ kind: "folder", path: "f", docId: null, reason: expect.stringMatching(/^503: /), code: "INJECTED" }]);
      expect(d.reg.getFolderId("f")).toBeNull();
    });

    it("a registration waiting to try the server again stops waiting when the scope ends", async () => {
      const d = await device({ folders: ["f"] });
      // a minute between attempts, cut short only by the scope's end
      const reg = new VaultRegistry(d.api, { scopes: d.scopes, retrySleep: (_ms, signal) => sleepUnlessAborted(60_000, signal) });
      const rule = srv.faults.status("/api/folders", 503, { method: "POST" });
      const binding = reg.reconcile({ organizationId: d.orgId, vaultName: "Team vault", seedIfEmpty: false }).then(
        () => "ended",
        () => "ended",
      );
      while (!faults().list().find((r) => r.id === rule)?.hits) await new Promise((r) => setTimeout(r, 10));
      d.scopes.end();
      expect(await Promise.race([binding, sleepUnlessAborted(3_000).then(() => "still waiting")])).toBe("ended");
      expect(faults().list().find((r) => r.id === rule)?.hits).toBe(1);
      reg.reset();
    });
  });
});
