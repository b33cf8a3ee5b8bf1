// @vitest-environment node
// Live sessions against the team-server double: the protocol client of the
// app against the double's Hocuspocus server, over real sockets on 127.0.0.1.
import { describe, expect, it, onTestFinished, vi } from "vitest";
import * as Y from "yjs";
import { doubleInstalled } from "../../server/testDouble";
import { closedAfterTest, newNote, onSessionDouble, owner, requests, srv, until, vaultId, WebSocketPolyfill } from "./sessionDoubleKit";
import { NoteSyncSession, type NoteSyncSessionOptions, type NoteSyncStatus } from "./noteSyncSession";

function session(docId: string, extra: Partial<NoteSyncSessionOptions> = {}) {
  const statuses: NoteSyncStatus[] = [];
  const doc = extra.doc ?? new Y.Doc();
  const s = new NoteSyncSession({
    api: owner,
    doc,
    docId,
    vaultId,
    WebSocketPolyfill,
    onStatus: (st) => statuses.push(st),
    ...extra,
  });
  closedAfterTest(s);
  return { s, doc, statuses, text: () => doc.getText("content").toString() };
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const upgrades = () => requests("UPGRADE", "/sync");
const tokenCalls = () => requests("POST", "/api/sync-token");

describe.skipIf(!doubleInstalled)("NoteSyncSession against the double", () => {
  onSessionDouble("sync");

  it("two sessions on one note converge both ways and confirm their changes", async () => {
    const docId = await newNote();
    const a = session(docId);
    const b = session(docId);
    await Promise.all([a.s.whenSynced(), b.s.whenSynced()]);
    expect([a.s.status, b.s.status, a.s.isSynced, b.s.isSynced]).toEqual(["synced", "synced", true, true]);

    a.doc.getText("content").insert(0, "from A\n");
    await until("B to see A", () => b.text() === "from A\n");
    b.doc.getText("content").insert(b.text().length, "from B\n");
    await until("A to see B", () => a.text() === "from A\nfrom B\n");
    expect(await a.s.whenFlushed()).toBe(true);
    expect(await b.s.whenFlushed()).toBe(true);
    await until("the server to hold both", () => srv.state.noteText(docId) === "from A\nfrom B\n");
    expect(a.statuses).toEqual(["synced"]);
  });

  it("a read-only token shows read-only at once and after connecting, never synced", async () => {
    const docId = await newNote();
    await owner.createShare({ resourceType: "file", resourceId: docId, principalType: "org", permission: "locked" });
    const r = session(docId);
    await until("the token", () => r.s.readOnly);
    expect(r.s.status).toBe("read-only");
    await r.s.whenSynced();
    expect([r.s.isSynced, r.s.status, r.statuses]).toEqual([true, "read-only", ["read-only"]]);
  });

  it("a 403 while whenFlushed waits ends it false at once; whenSynced then rejects; no further connection", async () => {
    const docId = await newNote();
    srv.faults.add({ path: "/api/sync-token", status: 403, delayMs: 300 });
    const n = session(docId);
    const started = Date.now();
    const flushed = await n.s.whenFlushed();
    expect(flushed).toBe(false);
    expect(Date.now() - started).toBeLessThan(3_000);
    expect(n.s.status).toBe("no-access");
    await expect(n.s.whenSynced()).rejects.toThrow("no access");
    const seen = upgrades();
    await sleep(1_500);
    expect(upgrades()).toBe(seen);
    expect(n.statuses).toEqual(["no-access"]);
  });

  it("after a 403, refreshAccess with access restored brings the status back to synced", async () => {
    const docId = await newNote();
    srv.faults.add({ path: "/api/sync-token", status: 403, times: 1 });
    const n = session(docId);
    await until("no-access", () => n.s.status === "no-access");
    n.s.refreshAccess();
    await until("synced", () => n.s.status === "synced");
    expect(n.s.isSynced || (await n.s.whenSynced(), n.s.isSynced)).toBe(true);
  });

  it("whenSynced on a session that never syncs resolves after its timeout with isSynced false", async () => {
    const docId = await newNote();
    srv.faults.status("/sync", 503);
    const n = session(docId);
    const started = Date.now();
    await n.s.whenSynced(400);
    expect(Date.now() - started).toBeGreaterThanOrEqual(390);
    expect(n.s.isSynced).toBe(false);
  });

  it("refreshAccess twice while connected reconnects once, with one fresh token", async () => {
    const docId = await newNote();
    const n = session(docId);
    await n.s.whenSynced();
    const [sockets, tokens] = [upgrades(), tokenCalls()];
    n.s.refreshAccess();
    n.s.refreshAccess();
    await until("the reconnect", () => n.statuses.at(-1) === "synced" && n.statuses.length >= 3);
    await sleep(500);
    expect([upgrades() - sockets, tokenCalls() - tokens]).toEqual([1, 1]);
    expect(n.statuses).toEqual(["synced", "offline", "connecting", "synced"]);
  });

  it("the server closing the document on an open socket makes the session authenticate anew", async () => {
    const docId = await newNote();
    const n = session(docId);
    await n.s.whenSynced();
    const sockets = upgrades();
    await owner.deleteNote(docId);
    // a fresh socket and token; the note is gone, so the server refuses
    await until("a new socket", () => upgrades() > sockets);
    await until("error", () => n.s.status === "error");
  });

  it.each<[string, () => NoteSyncSessionOptions["api"]]>([
    ["the token request answered 401", () => (srv.faults.status("/api/sync-token", 401), owner)],
    ["the token request answered 500", () => (srv.faults.status("/api/sync-token", 500), owner)],
    ["a token the server refuses", () => ({ getBaseUrl: () => owner.getBaseUrl(), syncToken: async () => ({ token: "not.a.token", readOnly: false }) })],
  ])("%s: never synced, and the retry delays grow", async (_name, makeApi) => {
    const docId = await newNote();
    const api = makeApi();
    const calls: number[] = [];
    const counting: NoteSyncSessionOptions["api"] = {
      getBaseUrl: () => api.getBaseUrl(),
      syncToken: (id) => (calls.push(Date.now()), api.syncToken(id)),
    };
    const n = session(docId, { api: counting, random: () => 0 });
    await until("five token requests", () => calls.length >= 5, 10_000);
    const gaps = calls.slice(1).map((t, i) => t - calls[i]!);
    // 250, 500, 1000, 2000 ms, plus a reconnect's round trips each
    for (const [i, floor] of [250, 500, 1000, 2000].entries()) {
      expect(gaps[i]).toBeGreaterThanOrEqual(floor - 5);
      expect(gaps[i]).toBeLessThan(floor + 400);
    }
    expect(n.statuses).not.toContain("synced");
    expect(n.statuses).not.toContain("read-only");
    expect(n.s.isSynced).toBe(false);
  });

  it("destroy ends a waiting whenFlushed false and nothing follows it", async () => {
    const docId = await newNote();
    srv.faults.drop("/sync");
    const n = session(docId);
    n.doc.getText("content").insert(0, "unconfirmed");
    const flushed = n.s.whenFlushed();
    await sleep(200);
    n.s.destroy();
    expect(await flushed).toBe(false);
    const [sockets, seen] = [upgrades(), n.statuses.length];
    await sleep(2_500);
    expect([upgrades(), n.statuses.length]).toEqual([sockets, seen]);
    expect(n.text()).toBe("unconfirmed");
  });

  it("an update over the server's frame limit leaves the note in error with its text in the local doc", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    onTestFinished(() => errors.mockRestore());
    const docId = await newNote();
    const n = session(docId);
    await n.s.whenSynced();
    const big = "x".repeat(17 * 1024 * 1024);
    n.doc.getText("content").insert(0, big);
    await until("error", () => n.s.status === "error", 10_000);
    expect(errors.mock.calls.at(-1)?.[0]).toMatch(/^\[sync\] note .*larger than the server accepts/);
    // no resending it every second
    const sockets = upgrades();
    expect(await n.s.whenFlushed(2_500)).toBe(false);
    expect([upgrades(), n.s.status, n.s.pending]).toEqual([sockets, "error", true]);
    expect(n.text().length).toBe(big.length);
    expect(srv.state.noteText(docId)).toBe("");
  }, 30_000);
});
