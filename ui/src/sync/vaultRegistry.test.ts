// @vitest-environment node
// The registry before it is bound and after reset: nothing reaches the
// server, the disk or the vault settings file.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ServerClient } from "../server/ServerClient";
import { installMemoryDisk } from "./registryTestKit";
import { VaultRegistry } from "./vaultRegistry";
import { VaultScopeManager } from "./vaultScope";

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
