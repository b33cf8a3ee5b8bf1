// @vitest-environment node
// Document and voice frames through the client into its sink: the arrival order,
// the back-pressure and the apply window, against a scripted socket and fake timers.
import { describe, expect, it, vi } from "vitest";
import { DOC_A, DOC_B, memorySink, settle, harness, onFakeTimers } from "./socketTestKit";
import { encodeDocFrame, encodeVoiceFrame } from "./vaultSyncFrames";

onFakeTimers();

describe("document and voice frames", () => {
  it("a document frame of exactly 2 + L bytes hands an empty update to the sink", async () => {
    const h = harness();
    await h.ready();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array()));
    await settle();
    expect(h.sink.applied).toEqual([[DOC_A, new Uint8Array()]]);
  });

  it("only frames between the hello and \"ready\" count towards the progress", async () => {
    const progress: Array<[number, number]> = [];
    const idle = vi.fn();
    const h = harness({ onInboundProgress: (d, t) => progress.push([d, t]), onInboundIdle: idle });
    h.client.start();
    h.last().open();
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array([9]))); // before the hello: live
    await settle();
    expect(idle).toHaveBeenCalledTimes(1);
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([1])));
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array([2])));
    await settle();
    expect(h.client.inboundProgress()).toEqual({ done: 2, total: 2, queued: 0 });
    expect(idle).toHaveBeenCalledTimes(1); // not while backfilling
    h.last().text({ t: "ready" });
    expect(idle).toHaveBeenCalledTimes(2);
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([3])));
    await settle();
    expect(h.client.inboundProgress()).toEqual({ done: 2, total: 2, queued: 0 });
    expect(progress).toEqual([[1, 2], [2, 2]]);
    expect(h.sink.applied.map(([id, u]) => [id, u[0]])).toEqual([[DOC_B, 9], [DOC_A, 1], [DOC_B, 2], [DOC_A, 3]]);
    expect(idle).toHaveBeenCalledTimes(3); // also after a live update
  });

  it("an update the sink fails to apply is logged with its identifier and skipped; the progress still advances", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const sink = memorySink();
    const apply = sink.applyUpdate;
    sink.applyUpdate = async (docId, update) => {
      if (docId === DOC_A) throw new Error("disk full");
      return apply(docId, update);
    };
    const progress: Array<[number, number]> = [];
    const h = harness({ sink, onInboundProgress: (d, t) => progress.push([d, t]) });
    await h.connect();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([1])));
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array([2])));
    await settle();
    expect(error).toHaveBeenCalledWith(`[vault-sync] applyUpdate failed for ${DOC_A}`, expect.any(Error));
    expect(sink.applied.map(([id]) => id)).toEqual([DOC_B]);
    expect(progress).toEqual([[1, 2], [2, 2]]);
    expect(h.client.inboundIdle()).toBe(true);
  });

  it("an update the sink failed is asked for again: a fresh hello once the feed has drained, later after each miss, cancelled by stop", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const sink = memorySink();
    const apply = sink.applyUpdate;
    let failing = 2;
    sink.applyUpdate = async (docId, update) => {
      if (docId === DOC_A && failing-- > 0) throw new Error("disk full");
      return apply(docId, update);
    };
    const h = harness({ sink });
    // the server's side of a fresh hello: a new socket, its hello, "ready", the update again
    const answer = async () => {
      h.last().open();
      await settle();
      expect(h.last().texts().filter((m) => m.t === "hello")).toHaveLength(1);
      h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([2])));
      await settle();
      h.last().text({ t: "ready" });
      await settle();
    };
    await h.ready();
    // a clean feed asks for nothing
    h.last().binary(encodeDocFrame(DOC_B, new Uint8Array([1])));
    await settle();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(h.sockets).toHaveLength(1);
    // a miss: asked again 3.75 s after the feed drained (then the reconnect's 375 ms) ...
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([2])));
    await settle();
    await vi.advanceTimersByTimeAsync(4_100);
    expect(h.sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(50);
    expect(h.sockets).toHaveLength(2);
    // ... a second miss waits twice as long ...
    await answer();
    await vi.advanceTimersByTimeAsync(7_850);
    expect(h.sockets).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(50);
    expect(h.sockets).toHaveLength(3);
    // ... and once it is through, nothing more is asked
    await answer();
    expect(sink.applied.map(([id]) => id)).toEqual([DOC_B, DOC_A]);
    await vi.advanceTimersByTimeAsync(600_000);
    expect(h.sockets).toHaveLength(3);
    // a client stopped with a retry pending opens no socket again
    failing = 1;
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array([3])));
    await settle();
    h.client.stop();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(h.sockets).toHaveLength(3);
  });

  it("a received voice frame goes to onVoice with the kept header and its own copy of the audio", async () => {
    const voices: unknown[] = [];
    const h = harness({ onVoice: (v) => voices.push(v) });
    await h.ready();
    h.last().binary(encodeVoiceFrame({ s: "k-1", n: 0, u: "u2", f: 2, fmt: "pcm16", sr: 16000, m: "Bo", x: 1 }, new Uint8Array([1, 0, 2, 0]))!);
    expect(voices).toEqual([{ header: { s: "k-1", n: 0, u: "u2", fmt: "pcm16", sr: 16000, m: "Bo" }, audio: new Uint8Array([1, 0, 2, 0]) }]);
    expect(h.sink.applied).toEqual([]);
  });

  it("sendVoice sends one frame only while ready, never a header of 65,536 bytes or more", async () => {
    const h = harness();
    expect(h.client.sendVoice({ s: "a", n: 0 }, new Uint8Array(2))).toBe(false);
    await h.connect();
    const s = h.last();
    const before = s.sent.length;
    expect(h.client.sendVoice({ s: "a", n: 0 }, new Uint8Array(2))).toBe(false); // hello out, not ready
    s.text({ t: "ready" });
    const huge = { s: "x".repeat(65_536), n: 0 };
    expect(h.client.sendVoice(huge, new Uint8Array(2))).toBe(false);
    expect(s.sent.length).toBe(before);
    expect(h.client.sendVoice({ s: "a", n: 0, fmt: "pcm16", sr: 16000 }, new Uint8Array([5, 6]))).toBe(true);
    expect(s.sent.slice(before)).toEqual([encodeVoiceFrame({ s: "a", n: 0, fmt: "pcm16", sr: 16000 }, new Uint8Array([5, 6]))]);
    h.client.stop();
    expect(h.client.sendVoice({ s: "a", n: 1 }, new Uint8Array(2))).toBe(false);
  });
});

describe("back-pressure", () => {
  // Holds every applyUpdate until the test lets it go.
  function gatedSink() {
    const sink = memorySink({ [DOC_A]: new Uint8Array([7]) });
    const waiting: Array<() => void> = [];
    const apply = sink.applyUpdate;
    sink.applyUpdate = (docId, update) =>
      new Promise((resolve) => waiting.push(() => resolve(apply(docId, update)))).then(() => undefined);
    const releaseOne = async () => {
      waiting.shift()!();
      await settle();
    };
    return { sink, waiting, releaseOne };
  }

  it("past 8,388,608 queued bytes: close, \"connecting\", drain, and only then a fresh hello", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { sink, waiting, releaseOne } = gatedSink();
    const h = harness({ sink });
    await h.ready();
    const first = h.last();
    first.binary(encodeDocFrame(DOC_A, new Uint8Array(1))); // taken by the drain at once
    first.binary(encodeDocFrame(DOC_B, new Uint8Array(8_388_608))); // queued: exactly at the limit
    expect([first.closed, h.client.getStatus()]).toEqual([false, "synced"]);
    first.binary(encodeDocFrame(DOC_A, new Uint8Array(1))); // one byte past it
    expect([first.closed, h.client.getStatus()]).toEqual([true, "connecting"]);
    expect(first.handlersAtClose).toEqual([null, null, null, null]);
    expect(warn).toHaveBeenCalledWith("[vault-sync] inbound queue at 8388609 bytes — pausing the feed to catch up");
    expect(h.client.sendVoice({ s: "a", n: 0 }, new Uint8Array(2))).toBe(false);

    await releaseOne();
    await releaseOne();
    await vi.advanceTimersByTimeAsync(60_000);
    expect([h.sockets.length, waiting.length, h.client.inboundProgress().queued]).toEqual([1, 1, 0]);
    expect(h.client.inboundIdle()).toBe(false);

    await releaseOne();
    expect(h.sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(2);
    expect(h.statuses).toEqual(["connecting", "synced", "connecting"]);
    h.last().open();
    await settle();
    expect(h.last().texts()[0]).toMatchObject({ t: "hello", manifest: { [DOC_A]: "Bw==" } });
    expect(sink.applied.map(([id, u]) => [id, u.byteLength])).toEqual([[DOC_A, 1], [DOC_B, 8_388_608], [DOC_A, 1]]);
  });

  it("a refresh during the pause opens one socket, and the end of the pause opens no second", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { sink, releaseOne } = gatedSink();
    const h = harness({ sink, inboundQueueMaxBytes: 10 });
    await h.ready();
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array(1)));
    h.last().binary(encodeDocFrame(DOC_A, new Uint8Array(11)));
    expect(h.client.getStatus()).toBe("connecting");
    h.client.refresh();
    await vi.advanceTimersByTimeAsync(500);
    expect(h.sockets).toHaveLength(2);
    await releaseOne();
    await releaseOne();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(h.sockets).toHaveLength(2);
    expect(h.sockets[1].closed).toBe(false);
  });
});

describe("applying several documents at once", () => {
  const DOC_C = "2b3c4d5e-6f70-4a81-9b2c-3d4e5f607182";
  // Holds every applyUpdate until the test lets that document's go.
  function heldSink() {
    const sink = memorySink();
    const held: Array<{ docId: string; byte: number; go: () => void }> = [];
    const started: string[] = [];
    sink.applyUpdate = (docId, update) =>
      new Promise<void>((resolve) => {
        started.push(`${docId.slice(0, 2)}${update[0]}`);
        held.push({ docId, byte: update[0], go: resolve });
      });
    const release = async (docId: string) => {
      const i = held.findIndex((h) => h.docId === docId);
      held.splice(i, 1)[0].go();
      await settle();
    };
    return { sink, held, started, release };
  }

  it("keeps each document's updates in arrival order and at most the limit in flight", async () => {
    const s = heldSink();
    const h = harness({ sink: s.sink, applyConcurrency: 3 });
    await h.ready();
    const frame = (docId: string, byte: number) => h.last().binary(encodeDocFrame(docId, new Uint8Array([byte])));
    frame(DOC_A, 1);
    frame(DOC_B, 1);
    frame(DOC_A, 2); // waits for A's first, and holds back what follows
    frame(DOC_C, 1);
    await settle();
    expect(s.started).toEqual(["0f1", "1a1"]);
    await s.release(DOC_A);
    expect(s.started).toEqual(["0f1", "1a1", "0f2", "2b1"]);
    expect(s.held.length).toBe(3);
    frame(DOC_B, 2);
    await settle();
    expect(s.held.length).toBe(3);
    await s.release(DOC_C);
    expect(s.started).toEqual(["0f1", "1a1", "0f2", "2b1"]);
    await s.release(DOC_B);
    expect(s.started.at(-1)).toBe("1a2");
    expect(h.client.inboundIdle()).toBe(false);
    await s.release(DOC_A);
    await s.release(DOC_B);
    expect(h.client.inboundIdle()).toBe(true);
  });
});
