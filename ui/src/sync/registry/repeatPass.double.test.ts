// @vitest-environment node
// A pass right after an idle one: whatever changed in between, on the
// server, on disk or in the registry, is acted on as a first pass would.
import { describe, expect, it } from "vitest";
import { doubleInstalled } from "../../server/testDouble";
import { docOf, onTheDouble, serverNotes, srv, synced, type Device } from "./registryDoubleKit";

// Two idle passes first: the second runs over what the first left behind.
async function settled(): Promise<Device> {
  const d = await synced({ "a/x.md": "x", "a/y.md": "y", "z.md": "z" });
  expect(await d.reg.pull()).toBe(false);
  expect(await d.reg.pull()).toBe(false);
  return d;
}

describe.skipIf(!doubleInstalled)("a pass after an idle pass", () => {
  onTheDouble();

  it.each<[string, (d: Device) => Promise<void> | void, (d: Device) => Promise<void> | void]>([
    [
      "a note moved on the server is moved on disk",
      (d) => d.other.updateNote(docOf(d, "a/x.md"), { relPath: "b/x.md", folderId: null }).then(() => {}),
      (d) => {
        expect([...d.disk.files.keys()].sort()).toEqual(["a/y.md", "b/x.md", "z.md"]);
        expect(d.reg.getMapping("a/x.md")).toBeNull();
      },
    ],
    [
      "a note deleted on the server goes to the trash",
      (d) => d.other.deleteNote(docOf(d, "z.md")),
      (d) => {
        expect(d.disk.files.has("z.md")).toBe(false);
        expect(d.reg.getMapping("z.md")).toBeNull();
      },
    ],
    [
      "a new note on disk is registered",
      (d) => void d.disk.files.set("a/new.md", "new"),
      async (d) => expect(Object.keys(await serverNotes(d)).sort()).toEqual(["a/new.md", "a/x.md", "a/y.md", "z.md"]),
    ],
    [
      "a mapping dropped here is mapped again",
      (d) => d.reg.removeMapping("a/y.md"),
      async (d) => expect(d.reg.getMapping("a/y.md")?.docId).toBe((await serverNotes(d))["a/y.md"]),
    ],
    [
      "a mapping of another vault is dropped and the note mapped to this one",
      (d) => d.reg.setMapping("z.md", docOf(d, "z.md"), "another-vault"),
      (d) => expect(d.reg.getMapping("z.md")?.vaultId).toBe(d.reg.vaultId),
    ],
    [
      "a note moved on disk is moved on the server",
      (d) => {
        d.disk.files.set("moved.md", d.disk.files.get("z.md")!), d.disk.files.delete("z.md");
        d.disk.ids.set("moved.md", d.disk.ids.get("z.md")!), d.disk.ids.delete("z.md");
      },
      async (d) => expect(Object.keys(await serverNotes(d)).sort()).toEqual(["a/x.md", "a/y.md", "moved.md"]),
    ],
    [
      "a note missing on disk is written back",
      (d) => void d.disk.files.delete("a/x.md"),
      (d) => expect(d.disk.files.has("a/x.md")).toBe(true),
    ],
  ])("%s", async (_, change, check) => {
    const d = await settled();
    await change(d);
    await d.reg.pull();
    await check(d);
    // and the pass after that one changes nothing more
    expect(await d.reg.pull()).toBe(false);
  });

  it("a move the server refused is sent again by the next pass", async () => {
    const d = await settled();
    const id = docOf(d, "z.md");
    srv.faults.status(/^\/api\/notes\/.+/, 503, { method: "PATCH", times: 1 });
    d.disk.files.set("w.md", d.disk.files.get("z.md")!), d.disk.files.delete("z.md");
    await d.reg.renamePath("z.md", "w.md");
    expect(d.reg.pendingMoves()).toHaveLength(1);
    await d.reg.pull();
    expect(d.reg.pendingMoves()).toEqual([]);
    expect((await serverNotes(d))["w.md"]).toBe(id);
  });

  it("a failure is reported by every pass, the idle ones too", async () => {
    const d = await settled();
    // a path this device will not write: recorded, never mapped
    await d.other.createNote({ vaultId: d.reg.vaultId!, relPath: "node_modules/q.md", title: "q", folderId: null });
    await d.reg.pull();
    const first = d.reg.failures().map((f) => [f.kind, f.path]);
    expect(first).toEqual([["inbound", "node_modules/q.md"]]);
    await d.reg.pull();
    await d.reg.pull();
    expect(d.reg.failures().map((f) => [f.kind, f.path])).toEqual(first);
  });

  it("colours are published once, and again when they change or the listener is new", async () => {
    const d = await settled();
    const colors: Array<Record<string, string>> = [];
    d.reg.setColorListener((c) => void colors.push(c));
    await d.reg.pull();
    await d.reg.pull();
    expect(colors).toEqual([{}]);
    await d.other.updateNote(docOf(d, "z.md"), { color: "#ff0000" });
    await d.reg.pull();
    await d.reg.pull();
    expect(colors).toEqual([{}, { "z.md": "#ff0000" }]);
    d.reg.setColorListener((c) => void colors.push(c));
    await d.reg.pull();
    expect(colors).toEqual([{}, { "z.md": "#ff0000" }, { "z.md": "#ff0000" }]);
  });
});
