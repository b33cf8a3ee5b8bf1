import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, settle } from "../testkit";
import { CAPTURE_CONSTRAINTS, createRecorder, MIC_MISSING, MIC_REFUSED, MicPermissionError, STOP_WAIT_MS, type RecorderDeps } from "./capture";
import { asContext, asNode, asStream, FakeAudioContext, fakeStream, FakeWorkletNode } from "./testAudio";

afterEach(() => vi.useRealTimers());

function rig(over: Partial<RecorderDeps> & { rate?: number } = {}) {
  const contexts: FakeAudioContext[] = [];
  const nodes: FakeWorkletNode[] = [];
  const streams: Array<ReturnType<typeof fakeStream>> = [];
  const getUserMedia = vi.fn(async () => {
    const s = fakeStream();
    streams.push(s);
    return asStream(s);
  });
  const rec = createRecorder({
    newContext: () => {
      const c = new FakeAudioContext(over.rate ?? 48000);
      contexts.push(c);
      return asContext(c);
    },
    newRecorderNode: () => {
      const n = new FakeWorkletNode();
      nodes.push(n);
      return asNode(n);
    },
    mediaDevices: () => ({ getUserMedia }),
    workletUrl: "/assets/recorder-worklet.js",
    ...over,
  });
  return { rec, contexts, nodes, streams, getUserMedia };
}

const batch = (n: number) => new Float32Array(n).fill(0.25);

describe("recorderContext", () => {
  it("makes one context for all callers, loads the worklet once and resumes it on every call", async () => {
    const r = rig();
    const [a, b] = await Promise.all([r.rec.recorderContext(), r.rec.recorderContext()]);
    expect(a).toBe(b);
    expect(r.contexts).toHaveLength(1);
    expect(r.contexts[0]!.modules).toEqual(["/assets/recorder-worklet.js"]);
    r.contexts[0]!.state = "suspended";
    await r.rec.recorderContext();
    expect(r.contexts[0]!.state).toBe("running");
  });

  it("forgets a failed start, so the next call tries again", async () => {
    let fail = true;
    const r = rig({
      newContext: () => {
        const c = new FakeAudioContext();
        if (fail) c.addModuleFails = new Error("no module");
        r.contexts.push(c);
        return asContext(c);
      },
    });
    await expect(r.rec.recorderContext()).rejects.toThrow("no module");
    fail = false;
    await expect(r.rec.recorderContext()).resolves.toBeTruthy();
    expect(r.contexts).toHaveLength(2);
    expect(r.contexts[0]!.state).toBe("closed");
  });

  it("warming suspends the context again while no capture is open", async () => {
    const r = rig();
    r.rec.warmRecorder();
    await settle();
    expect(r.contexts[0]!.state).toBe("suspended");
    const handle = await r.rec.openCapture(() => {});
    expect(r.contexts[0]!.state).toBe("running");
    vi.useFakeTimers();
    const stopped = handle.stop();
    r.nodes[0]!.port.deliver("stopped");
    await stopped;
    expect(r.contexts[0]!.state).toBe("suspended");
  });
});

describe("openCapture", () => {
  it.each([
    ["NotAllowedError", MIC_REFUSED, true],
    ["NotFoundError", MIC_MISSING, false],
    ["OverconstrainedError", MIC_MISSING, false],
    ["AbortError", MIC_MISSING, false],
  ])("maps a media failure %s to %j (denied %s)", async (name, message, denied) => {
    const r = rig();
    r.getUserMedia.mockRejectedValueOnce(Object.assign(new Error("x"), { name }));
    const e = await r.rec.openCapture(() => {}).catch((x) => x);
    expect(e).toBeInstanceOf(MicPermissionError);
    expect(e).toMatchObject({ name: "MicPermissionError", message, denied });
  });

  it("fails as no microphone when the page has no media devices", async () => {
    const r = rig({ mediaDevices: () => undefined });
    await expect(r.rec.openCapture(() => {})).rejects.toMatchObject({ name: "MicPermissionError", message: MIC_MISSING, denied: false });
  });

  it("passes a failure of the context through unchanged", async () => {
    const failure = new Error("no audio");
    const r = rig({
      newContext: () => {
        throw failure;
      },
    });
    await expect(r.rec.openCapture(() => {})).rejects.toBe(failure);
  });

  it("asks for one channel with the voice processing on, and runs the graph silently", async () => {
    const r = rig();
    await r.rec.openCapture(() => {});
    expect(r.getUserMedia).toHaveBeenCalledWith(CAPTURE_CONSTRAINTS);
    expect(CAPTURE_CONSTRAINTS).toEqual({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
      video: false,
    });
    const ctx = r.contexts[0]!;
    const gain = ctx.gains[0]!;
    expect(ctx.streamSources[0]!.connections).toEqual([r.nodes[0]]);
    expect(r.nodes[0]!.connections).toEqual([gain]);
    expect(gain.connections).toEqual([ctx.destination]);
    expect(gain.gain.value).toBe(0);
  });

  it("numbers only the chunks that are not empty and ignores what is not a batch", async () => {
    const r = rig();
    const got: Array<[number, number]> = [];
    await r.rec.openCapture((pcm, n) => got.push([n, pcm.byteLength]));
    const port = r.nodes[0]!.port;
    port.deliver(batch(1920));
    port.deliver(batch(2)); // resamples to nothing at 48 kHz
    port.deliver("noise");
    port.deliver(batch(960));
    expect(got).toEqual([
      [0, 1280],
      [1, 640],
    ]);
  });

  it("stop delivers the tail before it ends, then tears the graph down and stops every track", async () => {
    const r = rig();
    const got: number[] = [];
    const handle = await r.rec.openCapture((_pcm, n) => got.push(n));
    const port = r.nodes[0]!.port;
    port.deliver(batch(1920));
    const stopping = handle.stop();
    expect(port.posted).toEqual(["stop"]);
    port.deliver(batch(480)); // the worklet's partial batch
    port.deliver("stopped");
    await stopping;
    port.deliver(batch(1920)); // after the end: ignored
    expect(got).toEqual([0, 1]);
    expect(r.streams[0]!.tracks.every((t) => t.readyState === "ended")).toBe(true);
    expect(r.contexts[0]!.streamSources[0]!.disconnected && r.nodes[0]!.disconnected && r.contexts[0]!.gains[0]!.disconnected).toBe(true);
    expect(r.rec.liveTrackCount()).toBe(0);
    await handle.stop();
    expect(port.posted).toEqual(["stop"]);
  });

  it("gives the worklet 250 ms to answer stop, then ends anyway", async () => {
    vi.useFakeTimers();
    const r = rig();
    const handle = await r.rec.openCapture(() => {});
    let done = false;
    void handle.stop().then(() => (done = true));
    await vi.advanceTimersByTimeAsync(STOP_WAIT_MS - 1);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(r.rec.liveTrackCount()).toBe(0);
  });

  it("stops the granted microphone when the graph cannot be built", async () => {
    const r = rig({
      newRecorderNode: () => {
        throw new Error("no worklet node");
      },
    });
    await expect(r.rec.openCapture(() => {})).rejects.toThrow("no worklet node");
    expect(r.streams[0]!.tracks[0]!.readyState).toBe("ended");
    expect(r.rec.liveTrackCount()).toBe(0);
    expect(r.contexts[0]!.state).toBe("suspended");
  });

  it("counts a track nobody stopped as live", async () => {
    const r = rig();
    const opening = deferred<MediaStream>();
    r.getUserMedia.mockReturnValueOnce(opening.promise);
    const capture = r.rec.openCapture(() => {});
    await settle();
    opening.resolve(asStream(fakeStream(2)));
    await capture;
    expect(r.rec.liveTrackCount()).toBe(2);
  });
});
