// The session's decisions, driven through a stand-in protocol client and a
// hand-run clock.
import { afterEach, describe, expect, it, vi } from "vitest";
import * as Y from "yjs";
import { ApiError } from "../server/apiError";
import {
  authRetryDelay,
  NoteSyncSession,
  type NoteSyncSessionOptions,
  type NoteSyncStatus,
  type SessionTimers,
  type SocketState,
  type SyncProvider,
  type SyncProviderSetup,
} from "./noteSyncSession";

class ManualClock implements SessionTimers {
  private at = 1_797_422_400_000;
  private nextId = 1;
  readonly timers = new Map<number, { due: number; fn: () => void }>();

  setTimeout = (fn: () => void, ms: number) => {
    const id = this.nextId++;
    this.timers.set(id, { due: this.at + ms, fn });
    return id;
  };
  clearTimeout = (handle: unknown) => {
    this.timers.delete(handle as number);
  };
  now = () => this.at;

  advance(ms: number) {
    const end = this.at + ms;
    for (;;) {
      const next = [...this.timers.entries()].filter(([, t]) => t.due <= end).sort((a, b) => a[1].due - b[1].due)[0];
      if (!next) break;
      this.timers.delete(next[0]);
      this.at = next[1].due;
      next[1].fn();
    }
    this.at = end;
  }
  delays = () => [...this.timers.values()].map((t) => t.due - this.at).sort((a, b) => a - b);
}

class StubProvider implements SyncProvider {
  awareness = null;
  isSynced = false;
  socketState: SocketState = "disconnected";
  connects = 0;
  disconnects = 0;
  destroyed = false;
  connectError: Error | null = null;
  disconnectError: Error | null = null;

  constructor(readonly setup: SyncProviderSetup) {}

  connect() {
    this.connects += 1;
    if (this.connectError) throw this.connectError;
  }
  disconnect() {
    this.disconnects += 1;
    if (this.disconnectError) throw this.disconnectError;
  }
  destroy() {
    this.destroyed = true;
  }

  // what the protocol client would report
  socket(state: SocketState) {
    this.socketState = state;
    this.setup.events.socketStatus(state);
    if (state === "disconnected") this.setup.events.disconnected();
  }
  open() {
    this.socket("connecting");
    this.socket("connected");
    return this.setup.token();
  }
  synced() {
    this.isSynced = true;
    this.setup.events.synced();
  }
}

const b64url = (text: string) => Buffer.from(text).toString("base64url");
const tokenExpiringIn = (clock: ManualClock, seconds: number) =>
  `${b64url("{}")}.${b64url(JSON.stringify({ exp: Math.floor(clock.now() / 1000) + seconds }))}.sig`;

function makeSession(overrides: Partial<NoteSyncSessionOptions> & { answers?: Array<{ token: string; readOnly: boolean } | Error> } = {}) {
  const clock = new ManualClock();
  const statuses: NoteSyncStatus[] = [];
  const pendings: boolean[] = [];
  const flushed: number[] = [];
  let provider: StubProvider | null = null;
  const answers = overrides.answers ?? [];
  const api = {
    getBaseUrl: () => "http://127.0.0.1:3999",
    syncToken: vi.fn(async () => {
      const next = answers.length > 1 ? answers.shift()! : (answers[0] ?? { token: tokenExpiringIn(clock, 3600), readOnly: false });
      if (next instanceof Error) throw next;
      return next;
    }),
  };
  const session = new NoteSyncSession({
    api,
    doc: new Y.Doc(),
    docId: "d1",
    vaultId: "v1",
    onStatus: (s) => statuses.push(s),
    onPending: (p) => pendings.push(p),
    onFlushed: () => flushed.push(clock.now()),
    createProvider: (setup) => (provider = new StubProvider(setup)),
    timers: clock,
    random: () => 0,
    ...overrides,
  });
  return { session, clock, statuses, pendings, flushed, api, provider: () => provider! };
}

afterEach(() => vi.restoreAllMocks());

describe("authRetryDelay", () => {
  it.each([
    [0, 0, 250],
    [0, 0.5, 375],
    [1, 0, 500],
    [2, 0, 1000],
    [2, 0.999, 1999],
    [5, 0, 8000],
    [6, 0, 15000],
    [6, 0.5, 22500],
    [20, 0, 15000],
  ])("after %i refusals with r=%d waits %d ms", (failures, r, expected) => {
    expect(authRetryDelay(failures, () => r)).toBeCloseTo(expected, 6);
  });
});

describe("NoteSyncSession status", () => {
  it("names the document after vault and note, and connects at once", () => {
    const { provider } = makeSession();
    expect(provider().setup.name).toBe("vault:v1/note:d1");
    expect(provider().setup.url).toBe("ws://127.0.0.1:3999/sync");
    expect(provider().connects).toBe(1);
  });

  it.each<[string, (p: StubProvider) => Promise<unknown> | void, NoteSyncStatus]>([
    ["created", () => {}, "connecting"],
    ["socket open, token sent", (p) => p.open(), "connecting"],
    ["server accepted the token", async (p) => (await p.open(), p.setup.events.authenticated()), "synced"],
    ["document synced", async (p) => (await p.open(), p.synced()), "synced"],
    ["socket lost", async (p) => (await p.open(), p.setup.events.authenticated(), p.socket("disconnected")), "offline"],
    ["socket reconnecting", async (p) => (await p.open(), p.socket("disconnected"), p.socket("connecting")), "connecting"],
    ["token refused by the server", async (p) => (await p.open(), p.setup.events.authenticationFailed("denied")), "error"],
  ])("%s", async (_name, act, expected) => {
    const { session, provider } = makeSession();
    await act(provider());
    expect(session.status).toBe(expected);
  });

  it("a read-only token shows read-only at once, before the server answers", async () => {
    const { session, provider, statuses } = makeSession({ answers: [{ token: "a.b.c", readOnly: true }] });
    await provider().open();
    expect([session.status, session.readOnly]).toEqual(["read-only", true]);
    provider().setup.events.authenticated();
    provider().synced();
    expect(statuses).toEqual(["read-only"]);
  });

  it.each([
    [new ApiError(401, "signed out"), "offline"],
    [new ApiError(500, "boom"), "error"],
    [new TypeError("fetch failed"), "error"],
  ] as const)("a token failure %s sets %s and hands over an empty token", async (error, expected) => {
    const { session, provider } = makeSession({ answers: [error] });
    expect(await provider().open()).toBe("");
    expect(session.status).toBe(expected);
    provider().setup.events.authenticationFailed("empty");
    expect(session.status).toBe("error");
  });

  it("a bare socket connect neither confirms nor resets the back-off: the retries grow", async () => {
    const { session, provider, clock, statuses } = makeSession({ answers: [new ApiError(500, "down")] });
    const waits: number[] = [];
    for (let i = 0; i < 5; i += 1) {
      await provider().open();
      provider().setup.events.authenticationFailed("empty token");
      waits.push(clock.delays()[0]!);
      // the retry disconnects the open socket, then connects again
      clock.advance(waits[i]!);
      provider().socket("disconnected");
    }
    expect(waits).toEqual([250, 500, 1000, 2000, 4000]);
    expect(statuses).not.toContain("synced");
    expect(session.status).toBe("offline");
    expect(provider().connects).toBe(6);

    // the server's acceptance resets the count
    await provider().open();
    provider().setup.events.authenticated();
    provider().setup.events.authenticationFailed("again");
    expect(clock.delays()[0]).toBe(250);
  });
});

describe("NoteSyncSession no access", () => {
  it("403: no-access, refresh cancelled, waits end false, socket disconnected; only the server's acceptance lifts it", async () => {
    const { session, provider, clock, api } = makeSession({
      answers: [{ token: tokenExpiringIn(new ManualClock(), 3600), readOnly: false }, new ApiError(403, "no")],
    });
    await provider().open();
    provider().setup.events.unsyncedChanges(1);
    const flushed = session.whenFlushed();
    // a fresh token after the refresh: now refused
    provider().socket("disconnected");
    await provider().open();
    expect(await flushed).toBe(false);
    expect(session.status).toBe("no-access");
    expect(provider().disconnects).toBe(1);
    expect(clock.delays()).toEqual([]);
    await expect(session.whenSynced()).rejects.toThrow("no access");
    expect(await session.whenFlushed()).toBe(false);

    provider().socket("disconnected");
    provider().socket("connecting");
    provider().setup.events.authenticationFailed("empty");
    provider().synced();
    expect(session.status).toBe("no-access");
    expect(clock.delays()).toEqual([]);

    api.syncToken.mockResolvedValueOnce({ token: "a.b.c", readOnly: false });
    provider().socket("disconnected");
    session.refreshAccess();
    expect(provider().connects).toBe(2);
    await provider().open();
    provider().setup.events.authenticated();
    expect(session.status).toBe("synced");
  });
});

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

describe("NoteSyncSession pending and flushed", () => {
  it("2 → 0 → 1 → 0 within 700 ms gives one onFlushed, 700 ms after the last zero", () => {
    const { session, provider, clock, pendings, flushed } = makeSession();
    const start = clock.now();
    const counts: Array<[number, number]> = [[0, 2], [100, 0], [300, 1], [500, 0]];
    for (const [at, n] of counts) {
      clock.advance(at - (clock.now() - start));
      provider().setup.events.unsyncedChanges(n);
    }
    expect(session.pending).toBe(true);
    clock.advance(699);
    expect(flushed).toEqual([]);
    clock.advance(1);
    expect(flushed).toEqual([start + 1200]);
    expect(pendings).toEqual([true, false]);
    expect(session.pending).toBe(false);
  });

  // the protocol client reports a change as unconfirmed just before it sends it
  it("the listeners hear of a pending change after the client's report, and before its settling", async () => {
    const heard: string[] = [];
    const { provider, clock } = makeSession({ onPending: (p) => heard.push(`pending ${p}`), onFlushed: () => heard.push("flushed") });
    provider().setup.events.unsyncedChanges(1);
    heard.push("sent");
    await Promise.resolve();
    provider().setup.events.unsyncedChanges(2);
    provider().setup.events.unsyncedChanges(0);
    await Promise.resolve();
    clock.advance(700);
    // a change confirmed before its notice went out is still heard in order
    provider().setup.events.unsyncedChanges(1);
    heard.push("sent");
    provider().setup.events.unsyncedChanges(0);
    clock.advance(700);
    expect(heard).toEqual(["sent", "pending true", "pending false", "flushed", "sent", "pending true", "pending false", "flushed"]);
  });

  it("unsent follows the server's acknowledgement at once, while pending still settles", () => {
    const { session, provider, clock } = makeSession();
    provider().setup.events.unsyncedChanges(2);
    expect([session.unsent, session.pending]).toEqual([true, true]);
    provider().setup.events.unsyncedChanges(0);
    expect([session.unsent, session.pending]).toEqual([false, true]);
    clock.advance(60_000);
    expect([session.unsent, session.pending]).toEqual([false, false]);
  });

  it("whenFlushed: true at the next zero, true at once when synced and confirmed, false on timeout", async () => {
    const { session, provider, clock } = makeSession();
    provider().setup.events.unsyncedChanges(1);
    const waiting = session.whenFlushed();
    const timingOut = session.whenFlushed(50);
    clock.advance(50);
    expect(await timingOut).toBe(false);
    provider().setup.events.unsyncedChanges(0);
    expect(await waiting).toBe(true);
    provider().synced();
    expect(await session.whenFlushed()).toBe(true);
  });

  it("whenSynced: at once when synced, on the synced event, or resolved by the timeout", async () => {
    const { session, provider, clock } = makeSession();
    let settled = false;
    const late = session.whenSynced().then(() => (settled = true));
    clock.advance(9_999);
    await Promise.resolve();
    expect(settled).toBe(false);
    clock.advance(1);
    await late;
    expect(session.isSynced).toBe(false);
    const next = session.whenSynced();
    provider().synced();
    await next;
    await session.whenSynced();
    expect(session.isSynced).toBe(true);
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
