// The session reconnecting, destroyed and refused an address, driven through a
// stand-in protocol client and a hand-run clock.
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { NoteSyncSession } from "./noteSyncSession";
import { makeSession } from "./sessionTestKit";

afterEach(() => vi.restoreAllMocks());

describe("NoteSyncSession reconnect", () => {
  it("refreshAccess twice while connected: one disconnect, one connect once the socket closed", async () => {
    const { session, provider } = makeSession();
    await provider().open();
    provider().setup.events.authenticated();
    session.refreshAccess();
    session.refreshAccess();
    expect([provider().disconnects, provider().connects]).toEqual([1, 1]);
    provider().socket("disconnected");
    expect(provider().connects).toBe(2);
    session.refreshAccess();
    expect(provider().disconnects).toBe(1);
  });

  it("resumes after 2 s when the socket never reports its close", async () => {
    const { session, provider, clock } = makeSession();
    await provider().open();
    session.refreshAccess();
    clock.advance(1999);
    expect(provider().connects).toBe(1);
    clock.advance(1);
    expect(provider().connects).toBe(2);
    provider().socket("disconnected");
    expect(provider().connects).toBe(2);
  });

  it("a token is refreshed a minute before it expires, by a reconnect", async () => {
    const { provider, clock } = makeSession();
    await provider().open();
    expect(clock.delays()).toEqual([59 * 60_000]);
    clock.advance(59 * 60_000);
    expect(provider().disconnects).toBe(1);
  });

  it("the server closing the document on an open socket reconnects; a closed socket does not", async () => {
    const { provider } = makeSession();
    await provider().open();
    provider().setup.events.closed(1000);
    expect(provider().disconnects).toBe(1);
    provider().socket("disconnected");
    provider().setup.events.closed(1000);
    provider().setup.events.closed(4401);
    expect([provider().disconnects, provider().connects]).toEqual([1, 2]);
  });

  it("a socket closed for an oversized frame: error, logged, no automatic reconnect until a fresh-token one", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { session, provider, clock } = makeSession();
    await provider().open();
    provider().setup.events.authenticated();
    provider().socket("disconnected");
    provider().setup.events.closed(1009);
    expect([session.status, provider().disconnects]).toEqual(["error", 1]);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0]![0]).toMatch(/^\[sync\] note d1: /);
    clock.advance(30_000);
    expect(provider().connects).toBe(1);
    session.refreshAccess();
    expect(provider().connects).toBe(2);
  });

  it("logs a throwing disconnect and connect with their texts", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { session, provider, clock } = makeSession();
    await provider().open();
    provider().disconnectError = new Error("d");
    provider().connectError = new Error("c");
    session.refreshAccess();
    clock.advance(2000);
    expect(errors.mock.calls).toEqual([
      ["[sync] disconnect failed", provider().disconnectError],
      ["[sync] reconnect failed", provider().connectError],
    ]);
  });
});

describe("NoteSyncSession destroy", () => {
  it("resolves flush waits false, destroys the client, and nothing fires afterwards", async () => {
    const { session, provider, clock, statuses, flushed, pendings } = makeSession();
    await provider().open();
    provider().setup.events.authenticationFailed("x");
    provider().setup.events.unsyncedChanges(1);
    provider().setup.events.unsyncedChanges(0);
    const flush = session.whenFlushed();
    const synced = session.whenSynced();
    session.refreshAccess();
    expect(clock.timers.size).toBeGreaterThan(0);
    const before = [statuses.length, pendings.length];

    session.destroy();
    expect(await flush).toBe(false);
    await synced;
    expect(provider().destroyed).toBe(true);
    expect(clock.timers.size).toBe(0);
    provider().socket("disconnected");
    provider().setup.events.unsyncedChanges(3);
    provider().setup.events.authenticationFailed("late");
    expect(await provider().setup.token()).toBe("");
    clock.advance(60 * 60_000);
    expect([statuses.length, pendings.length, flushed.length, provider().connects]).toEqual([...before, 0, 1]);
    expect(await session.whenFlushed()).toBe(false);
  });
});

describe("NoteSyncSession refused address", () => {
  it.each(["ws://sync.example.com/sync", "http://127.0.0.1/sync"])("%s: no connection, error, logged, never retried", (wsUrl) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const createProvider = vi.fn();
    const { session, statuses, clock } = makeSession({ wsUrl, createProvider });
    expect(createProvider).not.toHaveBeenCalled();
    expect(session.status).toBe("error");
    expect(statuses).toEqual(["error"]);
    expect(errors).toHaveBeenCalledTimes(1);
    expect(errors.mock.calls[0]![0]).toMatch(/^\[sync\] (refusing an unencrypted|not a socket address)/);
    session.refreshAccess();
    clock.advance(60_000);
    expect(createProvider).not.toHaveBeenCalled();
    expect(session.awareness).toBeDefined();
    session.destroy();
  });

  it("a plain http base URL on another host gives a refused ws: address", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const createProvider = vi.fn();
    const session = new NoteSyncSession({
      api: { getBaseUrl: () => "http://team.example.com", syncToken: vi.fn() },
      doc: new Y.Doc(),
      docId: "d",
      vaultId: "v",
      createProvider,
    });
    expect([session.status, createProvider.mock.calls.length]).toEqual(["error", 0]);
    session.destroy();
  });
});
