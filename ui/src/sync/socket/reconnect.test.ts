// @vitest-environment node
// Refusals, stopping, the reconnect delays and a silent connection, against a
// scripted socket and fake timers.
import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../server/apiError";
import { DOC_A, DOC_B, FakeSocket, memorySink, settle, harness, onFakeTimers } from "./socketTestKit";
import { encodeDocFrame } from "./vaultSyncFrames";

onFakeTimers();

describe("refused access and stopping", () => {
  it("a 403 on the token: \"no-access\", the socket closed, no reconnect, and start does nothing", async () => {
    const h = harness();
    h.api.vaultSyncToken.mockRejectedValueOnce(new ApiError(403, "forbidden"));
    await h.connect();
    expect(h.client.getStatus()).toBe("no-access");
    expect(h.last().closed).toBe(true);
    await vi.advanceTimersByTimeAsync(120_000);
    h.client.start();
    h.client.refresh();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(h.sockets).toHaveLength(1);
    expect(h.statuses).toEqual(["connecting", "no-access"]);
  });

  it.each([
    ["401", new ApiError(401, "signed out")],
    ["500", new ApiError(500, "boom")],
    ["a network failure", new TypeError("fetch failed")],
  ])("a token failure of %s is a lost connection and is retried", async (_name, failure) => {
    const h = harness();
    h.api.vaultSyncToken.mockRejectedValueOnce(failure);
    await h.connect();
    expect(h.client.getStatus()).toBe("error");
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(2);
  });

  it("stop is final: the queue is emptied, a running apply finishes, nothing reconnects", async () => {
    let release!: () => void;
    const sink = memorySink();
    const apply = sink.applyUpdate;
    sink.applyUpdate = async (id, u) => {
      await new Promise<void>((r) => (release = r));
      return apply(id, u);
    };
    const h = harness({ sink });
    await h.ready();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array(1)));
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array(1)));
    h.client.stop();
    expect(h.client.getStatus()).toBe("idle");
    expect(h.client.inboundProgress().queued).toBe(0);
    expect(h.last().handlersAtClose).toEqual([null, null, null, null]);
    release();
    await settle();
    await vi.advanceTimersByTimeAsync(120_000);
    h.client.start();
    expect(sink.applied.map(([id]) => id)).toEqual([DOC_A]);
    expect(h.sockets).toHaveLength(1);
  });
});

describe("reconnect delays", () => {
  it.each([0, 0.999])("random %s: ten failures never wait over 15 s; \"ready\" brings the next back to 250-500 ms", async (r) => {
    const delays: number[] = [];
    const pending: Array<() => void> = [];
    const h = harness({
      random: () => r,
      setTimeoutImpl: (fn, ms) => {
        delays.push(ms);
        pending.push(fn);
        return pending.length;
      },
      clearTimeoutImpl: () => {},
    });
    h.client.start();
    for (let i = 0; i < 10; i++) {
      h.last().onclose?.({});
      pending.shift()!();
    }
    expect(h.sockets).toHaveLength(11);
    const factor = 0.5 + 0.5 * r;
    expect(delays).toEqual([500, 1000, 2000, 4000, 8000, 15000, 15000, 15000, 15000, 15000].map((d) => d * factor));
    expect(Math.max(...delays)).toBeLessThanOrEqual(15_000);

    h.last().open();
    await settle();
    h.last().text({ t: "ready" });
    h.last().onerror?.({});
    expect(delays[10]).toBeGreaterThanOrEqual(250);
    expect(delays[10]).toBeLessThanOrEqual(500);
    expect(pending).toHaveLength(1);
  });

  it("refresh keeps the attempt count and closes the old socket without hearing from it", async () => {
    const h = harness();
    await h.ready();
    h.last().onclose?.({}); // attempt 0 → 250-500 ms
    await vi.advanceTimersByTimeAsync(375);
    h.last().open();
    await settle();
    const before = h.last();
    h.client.refresh(); // attempt 1 → 500-1000 ms
    expect([before.closed, h.client.getStatus()]).toEqual([true, "connecting"]);
    expect(before.handlersAtClose).toEqual([null, null, null, null]);
    await vi.advanceTimersByTimeAsync(749);
    expect(h.sockets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(h.sockets).toHaveLength(3);
  });
});

describe("a connection that goes silent", () => {
  // the probe's clock moves with the faked timers, a second at a time
  function silentHarness() {
    let clock = 0;
    const h = harness({ keepAlive: { now: () => clock } });
    const wait = async (ms: number) => {
      for (let t = 0; t < ms; t += 1000) {
        clock += 1000;
        await vi.advanceTimersByTimeAsync(1000);
      }
    };
    const pings = (s: FakeSocket) => s.texts().filter((m) => m.t === "ping").length;
    return { h, wait, pings };
  }

  it("is probed after 15 s without a frame and, once the server has answered a probe, reconnects when the next goes unanswered", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { h, wait, pings } = silentHarness();
    await h.ready();
    const first = h.last();
    await wait(14_000);
    expect(pings(first)).toBe(0);
    await wait(1000);
    expect(pings(first)).toBe(1);
    first.text({ t: "pong" });
    // frames keep it alive: no probe while something arrives
    for (let i = 0; i < 3; i++) {
      await wait(10_000);
      first.binary(Uint8Array.of(0, 1, 65));
    }
    expect(pings(first)).toBe(1);
    await wait(15_000);
    expect([pings(first), first.closed]).toEqual([2, false]);
    await wait(15_000);
    expect([first.closed, h.client.getStatus()]).toEqual([true, "error"]);
    expect(warn).toHaveBeenCalledWith("[vault-sync] the connection went silent — reconnecting");
    await wait(1000);
    expect(h.sockets).toHaveLength(2);
  });

  it("stays with a server that never answers a probe, since a quiet vault sends nothing", async () => {
    const { h, wait, pings } = silentHarness();
    await h.ready();
    await wait(120_000);
    expect([h.sockets.length, h.last().closed, h.client.getStatus()]).toEqual([1, false, "synced"]);
    expect(pings(h.last())).toBe(8);
  });

  it("sends no probe before its hello, and none after the client stopped", async () => {
    const { h, wait, pings } = silentHarness();
    h.client.start();
    await wait(60_000);
    expect(h.last().sent).toEqual([]);
    h.last().open();
    await settle();
    h.client.stop();
    await wait(60_000);
    expect(pings(h.last())).toBe(0);
  });
});
