import { describe, expect, it } from "vitest";
import { noteSyncUrl, socketRefusal, vaultSyncUrl } from "./syncUrls";

describe("socket addresses", () => {
  it.each([
    ["https://srv.test", "wss://srv.test/sync", "wss://srv.test/vault-sync"],
    ["https://srv.test/team//", "wss://srv.test/team/sync", "wss://srv.test/team/vault-sync"],
    ["http://127.0.0.1:4000", "ws://127.0.0.1:4000/sync", "ws://127.0.0.1:4000/vault-sync"],
    ["not a url", "ws://127.0.0.1:3010/sync", "ws://127.0.0.1:3010/vault-sync"],
  ])("%s", (base, note, vault) => {
    expect([noteSyncUrl(base), vaultSyncUrl(base)]).toEqual([note, vault]);
  });
});

describe("which socket addresses may be opened", () => {
  it.each([
    ["wss://srv.test/sync", true],
    ["ws://127.0.0.1:4000/sync", true],
    ["ws://localhost:4000/vault-sync", true],
    ["ws://[::1]:4000/sync", true],
    ["ws://srv.test/sync", false],
    ["ws://10.0.0.2:3010/sync", false],
    ["http://127.0.0.1/sync", false],
    ["not a url", false],
  ])("%s", (url, allowed) => {
    expect(socketRefusal(url) === null).toBe(allowed);
  });
});
