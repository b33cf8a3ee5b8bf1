// The session's decisions, driven through a stand-in protocol client and a
// hand-run clock: its status, lost access, and its pending changes.
import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../../server/apiError";
import { authRetryDelay, type NoteSyncStatus } from "./noteSyncSession";
import { ManualClock, StubProvider, tokenExpiringIn, makeSession } from "./sessionTestKit";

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
