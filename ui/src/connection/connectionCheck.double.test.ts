// @vitest-environment node
// The connection check's socket legs against the double, with Node's `ws`.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { ProbeResult } from "../commands";
import { doubleInstalled, nodeWebSocket, startDouble, type RunningDouble } from "../server/testDouble";
import { runConnectionCheck, type ProbeSocket } from "./connectionCheck";

const healthy: ProbeResult = { kind: "ok", latencyMs: 1, server: { version: "0.1.11", migrations: 12, betterAuthUrl: null } };
let srv: RunningDouble;
let makeSocket: (url: string) => ProbeSocket;

describe.skipIf(!doubleInstalled)("socket legs against the double", () => {
  beforeAll(async () => {
    srv = await startDouble();
    const WS = await nodeWebSocket();
    makeSocket = (url) => new WS(url) as unknown as ProbeSocket;
  });
  afterEach(() => srv.faults.clear());
  afterAll(() => srv?.stop());

  const check = (base = srv.url, socketTimeoutMs?: number) =>
    runConnectionCheck(base, { probeHealth: async () => healthy, makeSocket, socketTimeoutMs });
  const outcomes = async (base?: string, timeout?: number) => (await check(base, timeout)).ws.map((l) => [l.channel, l.outcome.kind]);

  it("both sockets open on a healthy server, at its /sync and /vault-sync", async () => {
    const r = await check();
    expect(r.ws.map((l) => [l.url, l.outcome])).toEqual([
      [`ws://127.0.0.1:${srv.port}/sync`, { kind: "ok" }],
      [`ws://127.0.0.1:${srv.port}/vault-sync`, { kind: "ok" }],
    ]);
  });

  it("a refused upgrade and a dropped connection are blocked", async () => {
    srv.faults.status("/vault-sync", 502);
    srv.faults.drop("/sync");
    expect(await outcomes()).toEqual([
      ["editing", "blocked"],
      ["vault", "blocked"],
    ]);
  });

  it("a path prefix the server does not serve blocks both", async () => {
    expect(await outcomes(`${srv.url}/team`)).toEqual([
      ["editing", "blocked"],
      ["vault", "blocked"],
    ]);
  });

  it("an upgrade that answers too late is a time-out", async () => {
    srv.faults.add({ path: "/vault-sync", delayMs: 1500 });
    expect(await outcomes(undefined, 300)).toEqual([
      ["editing", "ok"],
      ["vault", "timeout"],
    ]);
  });
});
