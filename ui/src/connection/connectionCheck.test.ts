import { afterEach, describe, expect, it, vi } from "vitest";
import type { ProbeResult } from "../commands";
import { runConnectionCheck, trySocket, type ProbeSocket } from "./connectionCheck";

type Listener = (e: { code?: number }) => void;

// A socket the test drives by hand; remembers whether it was closed.
class FakeSocket implements ProbeSocket {
  listeners: Record<string, Listener[]> = {};
  closed = 0;
  constructor(readonly url: string) {}
  addEventListener(type: string, l: Listener) {
    (this.listeners[type] ??= []).push(l);
  }
  fire(type: string, e: { code?: number } = {}) {
    this.listeners[type]?.forEach((l) => l(e));
  }
  close() {
    this.closed++;
  }
}

function sockets() {
  const made: FakeSocket[] = [];
  return {
    made,
    make: (url: string) => {
      const s = new FakeSocket(url);
      made.push(s);
      return s;
    },
  };
}

afterEach(() => vi.useRealTimers());

describe("a socket leg", () => {
  it.each<[string, (s: FakeSocket) => void, unknown]>([
    ["opens", (s) => s.fire("open"), { kind: "ok" }],
    ["reports an error, then closes", (s) => (s.fire("error"), s.fire("close", { code: 1006 })), { kind: "blocked" }],
    ["closes with a code", (s) => s.fire("close", { code: 1008 }), { kind: "blocked", code: 1008 }],
  ])("that %s", async (_name, drive, outcome) => {
    const { made, make } = sockets();
    const leg = trySocket("wss://x/sync", make);
    drive(made[0]!);
    expect(await leg).toEqual(outcome);
    expect(made[0]!.closed).toBe(1);
  });

  it("times out, and ends at once when aborted", async () => {
    vi.useFakeTimers();
    const { made, make } = sockets();
    const slow = trySocket("wss://x/sync", make, undefined, 8000);
    await vi.advanceTimersByTimeAsync(8000);
    expect(await slow).toEqual({ kind: "timeout" });
    const ctl = new AbortController();
    const aborted = trySocket("wss://x/sync", make, ctl.signal);
    ctl.abort();
    expect(await aborted).toEqual({ kind: "timeout" });
    expect(made.map((s) => s.closed)).toEqual([1, 1]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it("is blocked when the socket cannot be made, and timed out when started aborted", async () => {
    const throwing = () => {
      throw new SyntaxError("bad url");
    };
    expect(await trySocket("wss://x", throwing)).toEqual({ kind: "blocked" });
    const { made, make } = sockets();
    expect(await trySocket("wss://x", make, AbortSignal.abort())).toEqual({ kind: "timeout" });
    expect(made).toHaveLength(0);
  });
});

describe("runConnectionCheck", () => {
  const ok: ProbeResult = { kind: "ok", latencyMs: 5, server: { version: "1", migrations: 3, betterAuthUrl: null } };

  it("probes with the check's time limit, then tries both sockets side by side", async () => {
    const probe = vi.fn(async () => ok);
    const { made, make } = sockets();
    const running = runConnectionCheck("https://srv.test/team", { probeHealth: probe, makeSocket: make });
    await vi.waitFor(() => expect(made).toHaveLength(2));
    made[1]!.fire("close", { code: 1002 });
    made[0]!.fire("open");
    expect(await running).toEqual({
      url: "https://srv.test/team",
      http: ok,
      ws: [
        { channel: "editing", url: "wss://srv.test/team/sync", outcome: { kind: "ok" } },
        { channel: "vault", url: "wss://srv.test/team/vault-sync", outcome: { kind: "blocked", code: 1002 } },
      ],
    });
    expect(probe).toHaveBeenCalledWith("https://srv.test/team", 8000);
  });

  it("a failed probe tries no socket", async () => {
    const { made, make } = sockets();
    const r = await runConnectionCheck("https://srv.test", {
      probeHealth: async () => ({ kind: "unreachable", detail: "refused" }),
      makeSocket: make,
    });
    expect(r.ws).toEqual([]);
    expect(made).toHaveLength(0);
  });

  it("stops with the abort reason, before and after the probe", async () => {
    const reason = new Error("superseded");
    await expect(runConnectionCheck("https://s", { signal: AbortSignal.abort(reason) })).rejects.toBe(reason);
    const ctl = new AbortController();
    const probe = vi.fn(async () => {
      ctl.abort(reason);
      return ok;
    });
    const { made, make } = sockets();
    await expect(runConnectionCheck("https://s", { signal: ctl.signal, probeHealth: probe, makeSocket: make })).rejects.toBe(reason);
    expect(made).toHaveLength(0);
  });
});
