// @vitest-environment node
// The registry before it is bound and after reset: nothing reaches the
// server, the disk or the vault settings file.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ServerClient } from "../../server/ServerClient";
import { configSnapshot } from "./checkpoint";
import { installMemoryDisk } from "./registryTestKit";
import { FILES_AGREED_STEP_MS, VaultRegistry } from "./vaultRegistry";
import { VaultScopeManager } from "../core/vaultScope";

// Any server call fails the test.
const silentServer = new Proxy({} as ServerClient, {
  get: (_, name) => () => {
    throw new Error(`unexpected server call ${String(name)}`);
  },
});

afterEach(() => vi.restoreAllMocks());

describe("an unbound registry", () => {
  it("does nothing: no pass, no registration, no server call, no checkpoint", async () => {
    const disk = installMemoryDisk({ files: { "a.md": "a" } });
    const reg = new VaultRegistry(silentServer, { scopes: new VaultScopeManager() });
    expect(await reg.pull()).toBe(false);
    expect(await reg.registerNote("a.md", "a", "id")).toBeNull();
    expect(await reg.registerFolder("f", "f")).toBeNull();
    await reg.renamePath("a.md", "b.md");
    await reg.deletePath("a.md");
    reg.markPushed("id");
    await reg.flushCheckpoint();
    expect([reg.vaultId, reg.getMapping("a.md"), reg.pathForDocId("id"), reg.getFolderId("f")]).toEqual([null, null, null, null]);
    expect(reg.mappedNotes()).toEqual([]);
    expect(disk.core.calls).toEqual([]);
  });

  it("after reset forgets the binding and its maps but keeps its listeners", async () => {
    installMemoryDisk();
    const reg = new VaultRegistry(silentServer, { scopes: new VaultScopeManager() });
    const heard: string[] = [];
    reg.setMapListener(() => heard.push("map"));
    reg.serverVaultId = "v";
    reg.setMapping("a.md", "d1", "v");
    reg.folderByPath.set("f", "f1");
    reg.baselineDocs.set("d1", "a.md");
    reg.baselineVaultId = "v";
    reg.reset();
    expect([reg.vaultId, reg.getMapping("a.md"), reg.getFolderId("f"), reg.baselineVaultId]).toEqual([null, null, null, null]);
    reg.setMapping("b.md", "d2", "w");
    expect(heard).toEqual(["map", "map"]);
  });
});

describe("failure records", () => {
  it("are logged as kind, path and reason, and reported for their document", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const reg = new VaultRegistry(silentServer, { scopes: new VaultScopeManager() });
    const docs: Array<[string, string]> = [];
    reg.setProgressSink({ phase() {}, addTotal() {}, item() {}, doc: (id, s) => void docs.push([id, s]), flush() {} });
    reg.recordFailure({ kind: "note", path: "a.md", docId: "d1", reason: "500: down", code: null });
    reg.recordFailure({ kind: "folder", path: "f", docId: null, reason: "offline", code: null });
    expect(warn.mock.calls.map((c) => c[0])).toEqual(["[registry] note a.md failed — 500: down", "[registry] folder f failed — offline"]);
    expect(docs).toEqual([["d1", "error"]]);
    expect(reg.failures()).toHaveLength(2);
    reg.failures().pop();
    expect(reg.hasFailures() && reg.failures().length).toBe(2);
  });
});

describe("the checkpoint of a registry", () => {
  // A bound registry with something in every field the checkpoint holds,
  // its checkpoint written once.
  async function written() {
    const disk = installMemoryDisk({ epoch: 3 });
    const scopes = new VaultScopeManager();
    const reg = new VaultRegistry(silentServer, { scopes });
    reg.bound = scopes.begin({ vaultPath: "/v", vaultEpoch: 3 });
    reg.organizationId = "org";
    reg.server = "https://team.example";
    reg.serverVaultId = "v";
    reg.setMapping("a.md", "d1", "v");
    reg.setMapping("f/b.md", "d2", "v");
    reg.folderByPath.set("f", "f1");
    reg.markPushed("d1");
    reg.setLocalBase("d2", "base");
    reg.markCreatedHere("d2");
    reg.baselineDocs.set("d1", "a.md");
    reg.baselineVaultId = "v";
    reg.syncedAttachments.set("f/p.png", "sha-p");
    reg.pendingRenames.set("folder:f1", { kind: "folder", id: "f1", from: "old", to: "f" });
    reg.newCheckpointer();
    reg.persist();
    await reg.flushCheckpoint();
    return { disk, reg };
  }

  // Each changes one thing the checkpoint holds, the way the code does.
  it.each<[string, (reg: VaultRegistry) => void | Promise<void>]>([
    ["a mapping added", (r) => r.setMapping("c.md", "d3", "v")],
    ["a mapping removed", (r) => r.removeMapping("a.md")],
    ["a note moved", (r) => (r.removeMapping("a.md"), r.setMapping("z.md", "d1", "v"))],
    ["a folder added", (r) => r.folderByPath.set("g", "f2")],
    ["a folder forgotten", (r) => r.folderByPath.delete("f")],
    ["the folder maps replaced", (r) => (r.folderByPath = new Map([["h", "f9"]]))],
    [
      "the folder maps replaced, written, and changed",
      async (r) => {
        r.folderByPath = new Map();
        r.persist();
        await r.flushCheckpoint();
        r.folderByPath.set("h", "f9");
      },
    ],
    ["a note pushed", (r) => r.markPushed("d2")],
    ["a note no longer pushed", (r) => r.markUnpushed("d1")],
    ["the pushed set replaced and then filled", (r) => ((r.pushed = new Set()), r.pushed.add("d2"))],
    ["a local base changed", (r) => r.setLocalBase("d2", "other")],
    ["a local base dropped", (r) => r.dropLocalBase("d2")],
    ["a note marked created here", (r) => r.markCreatedHere("d3")],
    ["a created-here mark dropped", (r) => void r.createdHere.delete("d2")],
    ["the baseline moved", (r) => r.baselineDocs.set("d1", "z.md")],
    ["the baseline emptied", (r) => r.baselineDocs.clear()],
    ["the baseline forgotten", (r) => (r.baselineVaultId = null)],
    ["an attachment recorded", (r) => r.syncedAttachments.set("q.png", "sha-q")],
    ["an attachment forgotten", (r) => r.syncedAttachments.delete("f/p.png")],
    ["a pending move added", (r) => r.pendingRenames.set("note:d1", { kind: "note", id: "d1", from: "y.md", to: "a.md" })],
    ["a pending move dropped", (r) => r.pendingRenames.delete("folder:f1")],
    ["a pending move changed in place", (r) => (r.pendingRenames.get("folder:f1")!.from = "older")],
    ["the organisation", (r) => (r.organizationId = "org2")],
    ["the server", (r) => (r.server = "https://other.example")],
    ["the server vault", (r) => (r.serverVaultId = "w")],
    ["the moment the files last agreed", (r) => (r.filesAgreedAt = 1_700_000_000_000)],
  ])("is written again with the change: %s", async (_, change) => {
    const { disk, reg } = await written();
    const before = disk.config;
    await change(reg);
    reg.persist();
    await reg.flushCheckpoint();
    expect(disk.config).not.toBe(before);
    expect(JSON.parse(disk.config!)).toEqual(configSnapshot(reg.checkpointFields()));
  });

  // Each move rewrites the whole checkpoint; a moment kept early only has a few more files compared at start.
  it("moves the moment the files last agreed only forward, and in steps of a minute", async () => {
    const { disk, reg } = await written();
    const at = 1_800_000_000_000;
    reg.filesAgreed(at);
    await reg.flushCheckpoint();
    const first = disk.config;
    for (const later of [at + 1, at + FILES_AGREED_STEP_MS - 1, at - 5]) reg.filesAgreed(later);
    await reg.flushCheckpoint();
    expect([reg.filesAgreedAt, disk.config]).toEqual([at, first]);
    reg.filesAgreed(at + FILES_AGREED_STEP_MS);
    await reg.flushCheckpoint();
    expect(JSON.parse(disk.config!).filesAgreedAt).toBe(at + FILES_AGREED_STEP_MS);
  });

  // A reset ends every sync session (sync turned off, a sign-out, another
  // vault): what the writer still held is written then, into the vault it
  // belongs to, or nowhere.
  it.each<[string, (disk: ReturnType<typeof installMemoryDisk>, scopes: VaultScopeManager) => void, boolean]>([
    ["while its scope is current", () => {}, true],
    ["after its scope ended", (_, scopes) => scopes.end(), false],
    ["once another vault is open", (disk) => (disk.epoch = 4), false],
  ])("writes the batch not yet written at reset %s", async (_, before, lands) => {
    const { disk, reg } = await written();
    const scopes = reg.scopes;
    const stored = disk.config;
    reg.markPushed("d2");
    reg.setMapping("c.md", "d3", "v");
    before(disk, scopes);
    reg.reset();
    await reg.closingWrite;
    if (!lands) {
      expect(disk.config).toBe(stored);
      return;
    }
    const saved = JSON.parse(disk.config!);
    expect([saved.pushed, saved.docs["c.md"]]).toEqual([["d1", "d2"], "d3"]);
  });

  it("is neither built nor written again when nothing changed", async () => {
    const { disk, reg } = await written();
    const stringify = vi.spyOn(JSON, "stringify");
    const writes = disk.core.calls.length;
    reg.setMapping("a.md", "d1", "v");
    reg.folderByPath.set("f", "f1");
    reg.markPushed("d1");
    reg.baselineDocs.set("d1", "a.md");
    reg.persist();
    await reg.flushCheckpoint();
    expect(stringify.mock.calls.filter(([v]) => typeof v === "object" && v !== null && "docs" in v)).toEqual([]);
    expect(disk.core.calls.length).toBe(writes);
  });
});
