// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "../../commands/testBridge";
import { settle } from "../../testkit/deferred";
import {
  configSnapshot,
  checkpointText,
  newRegistryCheckpointer,
  parseCheckpoint,
  writeCheckpoint,
  type CheckpointFields,
} from "./checkpoint";
import { VaultScopeManager } from "../core/vaultScope";

const fields = (over: Partial<CheckpointFields> = {}): CheckpointFields => ({
  organizationId: "org1",
  server: "https://team.example",
  serverVaultId: "v1",
  byPath: new Map([
    ["z.md", { docId: "dz" }],
    ["a/b.md", { docId: "db" }],
  ]),
  folderByPath: new Map([["a", "f1"]]),
  pushed: new Set(["dz"]),
  baselineDocs: new Map([["dz", "z.md"]]),
  pendingRenames: [],
  ...over,
});

afterEach(() => {
  vi.restoreAllMocks();
  delete globalThis.__CORVELLE_IPC__;
});

describe("the checkpoint format", () => {
  it("is compact JSON with its keys in order and the mapping in mapping order", () => {
    expect(checkpointText(configSnapshot(fields()))).toBe(
      '{"organizationId":"org1","server":"https://team.example","serverVaultId":"v1",' +
        '"docs":{"z.md":"dz","a/b.md":"db"},"folders":{"a":"f1"},"pushed":["dz"],"baseline":{"dz":"z.md"}}',
    );
  });

  it("leaves out the keys whose value is null", () => {
    const text = checkpointText(configSnapshot(fields({ organizationId: null, server: null, baselineDocs: null })));
    expect(Object.keys(JSON.parse(text))).toEqual(["serverVaultId", "docs", "folders", "pushed"]);
    expect(text).not.toContain("null");
  });

  it("reads back what it wrote", () => {
    const stored = parseCheckpoint(checkpointText(configSnapshot(fields())));
    expect(stored).toEqual({
      serverVaultId: "v1",
      docs: [
        ["z.md", "dz"],
        ["a/b.md", "db"],
      ],
      folders: [["a", "f1"]],
      pushed: ["dz"],
      baseline: new Map([["dz", "z.md"]]),
      pendingRenames: [],
    });
  });

  it("keeps the moment files and documents last agreed, and only a number read back", () => {
    const snapshot = configSnapshot(fields({ filesAgreedAt: 1_765_000_000_123 }));
    expect(parseCheckpoint(checkpointText(snapshot)).filesAgreedAt).toBe(1_765_000_000_123);
    expect(configSnapshot(fields())).not.toHaveProperty("filesAgreedAt");
    expect(parseCheckpoint(JSON.stringify({ filesAgreedAt: "1765000000123" }))).not.toHaveProperty("filesAgreedAt");
  });

  it("keeps the moves the server has not confirmed after the baseline, and only while there are some", () => {
    const renames = [
      { kind: "note" as const, id: "db", from: "a/old.md", to: "a/b.md" },
      { kind: "folder" as const, id: "f1", from: "x", to: "a" },
    ];
    const snapshot = configSnapshot(fields({ pendingRenames: new Map(renames.map((r) => [r.id, r])).values() }));
    expect(Object.keys(snapshot)).toEqual(["organizationId", "server", "serverVaultId", "docs", "folders", "pushed", "baseline", "pendingRenames"]);
    expect(parseCheckpoint(checkpointText(snapshot)).pendingRenames).toEqual(renames);
    expect(configSnapshot(fields())).not.toHaveProperty("pendingRenames");
  });

  it("takes only whole moves from a stored list", () => {
    const stored = parseCheckpoint(
      JSON.stringify({
        serverVaultId: "v1",
        pendingRenames: [
          { kind: "note", id: "d1", from: "a.md", to: "b.md", extra: 1 },
          { kind: "file", id: "d2", from: "a.md", to: "b.md" },
          { kind: "note", id: "", from: "a.md", to: "b.md" },
          { kind: "note", id: "d3", from: "a.md" },
          { kind: "folder", id: "f1", from: "x", to: "x" },
          "note:d4",
        ],
      }),
    );
    expect(stored.pendingRenames).toEqual([{ kind: "note", id: "d1", from: "a.md", to: "b.md" }]);
    expect(parseCheckpoint(JSON.stringify({ serverVaultId: "v1", pendingRenames: { a: 1 } })).pendingRenames).toEqual([]);
  });

  it("keeps the attachment record after the rest, and reads it back", () => {
    const attachments = new Map([["attachments/日本語 図.png", "d1"], ["attachments/x.png", "d2"]]);
    const text = checkpointText(configSnapshot(fields({ attachments })));
    expect(Object.keys(JSON.parse(text)).slice(0, 3)).toEqual(["organizationId", "server", "serverVaultId"]);
    expect(parseCheckpoint(text).attachments).toEqual(attachments);
    expect(JSON.parse(checkpointText(configSnapshot(fields({ attachments: new Map() }))))).not.toHaveProperty("attachments");
  });

  it("keeps the bases of unjoined local changes, an empty one included", () => {
    const localBases = new Map([
      ["dz", ""],
      ["db", "seeded text\n"],
    ]);
    expect(parseCheckpoint(checkpointText(configSnapshot(fields({ localBases })))).localBases).toEqual(localBases);
    expect(parseCheckpoint(JSON.stringify({ localBases: { "": "x", a: 1, b: "" } })).localBases).toEqual(new Map([["b", ""]]));
  });

  it("keeps the notes created here and not pushed yet, while there are some; an old checkpoint without them still loads", () => {
    // dz is pushed
    const snapshot = configSnapshot(fields({ createdHere: new Set(["dz", "db"]) }));
    expect(parseCheckpoint(checkpointText(snapshot)).createdHere).toEqual(["db"]);
    expect(configSnapshot(fields({ createdHere: new Set(["dz"]) }))).not.toHaveProperty("createdHere");
    expect(parseCheckpoint(JSON.stringify({ serverVaultId: "v1", createdHere: ["d1", "", 7] })).createdHere).toEqual(["d1"]);
    expect(parseCheckpoint(checkpointText(configSnapshot(fields())))).not.toHaveProperty("createdHere");
  });

  const empty = { serverVaultId: null, docs: [], folders: [], pushed: [], baseline: null, pendingRenames: [] };
  it.each([
    ["no file", null],
    ["an empty file", ""],
    ["text that is not JSON", "{broken"],
    ["a JSON list", "[1,2]"],
    ["a JSON text", '"v1"'],
  ])("%s counts as an empty checkpoint", (_name, text) => {
    expect(parseCheckpoint(text)).toEqual(empty);
  });

  it("takes only entries whose value is a non-empty text", () => {
    const stored = parseCheckpoint(
      JSON.stringify({
        serverVaultId: "",
        docs: { "a.md": "d1", "b.md": "", "c.md": 7, "d.md": null },
        folders: ["x"],
        pushed: ["d1", "", 3, null],
        baseline: { d1: "a.md", d2: {} },
      }),
    );
    expect(stored).toEqual({
      serverVaultId: null,
      docs: [["a.md", "d1"]],
      folders: [],
      pushed: ["d1"],
      baseline: new Map([["d1", "a.md"]]),
      pendingRenames: [],
    });
  });
});

describe("writing the checkpoint", () => {
  const scopes = new VaultScopeManager();

  it.each([
    ["a registry without a server vault", () => scopes.begin({ vaultPath: "/v", vaultEpoch: 3 }), null],
    ["a registry never bound", () => null, "v1"],
    [
      "a scope that has ended",
      () => {
        const s = scopes.begin({ vaultPath: "/v", vaultEpoch: 3 });
        scopes.begin({ vaultPath: "/w", vaultEpoch: 4 });
        return s;
      },
      "v1",
    ],
  ])("writes nothing for %s", async (_name, bind, serverVaultId) => {
    const setConfig = vi.fn(async () => null);
    expect(await writeCheckpoint(bind(), configSnapshot(fields({ serverVaultId })), setConfig)).toBe(false);
    expect(setConfig).not.toHaveBeenCalled();
  });

  it("replaces the vault settings file through set_vault_config with the bound epoch", async () => {
    const fake = installFakeBridge(() => null);
    const scope = scopes.begin({ vaultPath: "/v", vaultEpoch: 7 });
    const snapshot = configSnapshot(fields());
    expect(await writeCheckpoint(scope, snapshot)).toBe(true);
    expect(fake.calls).toEqual([{ command: "set_vault_config", args: { content: checkpointText(snapshot), expectedEpoch: 7 } }]);
  });

  it("ends quietly when the vault changed under the write; other failures keep the writer dirty", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let answer: unknown = "vault-mismatch: caller pinned vault epoch 7, but epoch 8 is open";
    const fake = installFakeBridge(() => {
      throw answer;
    });
    const scope = scopes.begin({ vaultPath: "/v", vaultEpoch: 7 });
    const writer = newRegistryCheckpointer({ boundScope: () => scope, checkpointFields: () => fields() }, 0);
    writer.touch();
    await writer.flush();
    expect(warn).not.toHaveBeenCalled();

    answer = "permission denied";
    writer.touch();
    await writer.flush();
    expect(warn).toHaveBeenCalledWith("[checkpoint] flush failed", "permission denied");
    answer = null;
    fake.calls.length = 0;
    await writer.flush(); // still dirty: the retry goes out without a new touch
    await settle();
    expect(fake.calls.map((c) => c.command)).toEqual(["set_vault_config"]);
    writer.dispose();
  });

  it("a touch whose scope ends before the timer fires writes nothing", async () => {
    vi.useFakeTimers();
    try {
      const fake = installFakeBridge(() => null);
      const scope = scopes.begin({ vaultPath: "/v", vaultEpoch: 1 });
      const writer = newRegistryCheckpointer({ boundScope: () => scope, checkpointFields: () => fields() }, 0);
      writer.touch();
      scopes.end();
      await vi.advanceTimersByTimeAsync(750);
      expect(fake.calls).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  // a large vault's notes arrive one by one for minutes, each marked as
  // confirmed; each write serialises all of them
  it.each([
    [1000, true, 750],
    [20000, true, 10_000],
    [20000, false, 750],
  ])("waits before a write as the vault grows: %i mapped notes, a lazy touch %s, %i ms", async (notes, lazy, ms) => {
    vi.useFakeTimers();
    try {
      const setConfig = vi.fn(async () => null);
      const scope = scopes.begin({ vaultPath: "/v", vaultEpoch: 1 });
      const writer = newRegistryCheckpointer({ boundScope: () => scope, checkpointFields: () => fields() }, notes, { setConfig });
      writer.touch(1, lazy);
      await vi.advanceTimersByTimeAsync(ms - 1);
      expect(setConfig).not.toHaveBeenCalled();
      await vi.advanceTimersByTimeAsync(1);
      expect(setConfig).toHaveBeenCalledTimes(1);
      writer.dispose();
    } finally {
      vi.useRealTimers();
    }
  });

  it("batches by the number of mapped notes", async () => {
    const setConfig = vi.fn(async () => null);
    const scope = scopes.begin({ vaultPath: "/v", vaultEpoch: 1 });
    const writer = newRegistryCheckpointer({ boundScope: () => scope, checkpointFields: () => fields() }, 1300, { setConfig, everyMs: 60_000 });
    writer.touch(25);
    await settle();
    expect(setConfig).not.toHaveBeenCalled();
    writer.touch();
    await settle();
    expect(setConfig).toHaveBeenCalledTimes(1);
    writer.dispose();
  });
});
