import { afterEach, describe, expect, it, vi } from "vitest";
import { presenceColor } from "../../components/presence";
import { storeTestSetup } from "../../store/testStore";
import { deferred, settle } from "../../testkit";
import { createRecorder } from "../../voice/capture";
import { floatToPcm16 } from "../../voice/pcm";
import { asContext, asNode, asStream, FakeAudioContext, fakeStream, FakeWorkletNode, quanta, recorderProcessor } from "../../voice/testAudio";
import type { VoiceSpeaker } from "../../voice/voiceRoster";
import { ManagerVoice, voiceStreamId, type VoiceSocket } from "./voice";
import type { OutgoingVoiceHeader, VoiceHeader } from "../socket/vaultSyncFrames";

const { setup } = storeTestSetup();
afterEach(() => vi.useRealTimers());

function fakeSocket(accept: (header: OutgoingVoiceHeader) => boolean = () => true) {
  const frames: Array<{ header: OutgoingVoiceHeader; bytes: number }> = [];
  const socket: VoiceSocket = {
    sendVoice(header, audio) {
      frames.push({ header, bytes: audio.byteLength });
      return accept(header);
    },
  };
  return { socket, frames };
}

// A recorder over fake audio whose worklet node talks to a real recorder processor.
async function capturingRig(rate = 48000) {
  const { make } = await recorderProcessor();
  const processor = make(rate);
  const streams: Array<ReturnType<typeof fakeStream>> = [];
  const mic = { open: null as null | ReturnType<typeof deferred<MediaStream>> };
  const recorder = createRecorder({
    newContext: () => asContext(new FakeAudioContext(rate)),
    newRecorderNode: () => {
      const node = new FakeWorkletNode();
      node.port.peer = processor.port;
      processor.port.peer = node.port;
      return asNode(node);
    },
    mediaDevices: () => ({
      getUserMedia: async () => {
        const s = fakeStream();
        streams.push(s);
        if (mic.open) await mic.open.promise;
        return asStream(s);
      },
    }),
    workletUrl: "/w.js",
  });
  const speak = async (ms: number) => {
    for (const q of quanta(rate, ms)) processor.process([[q]]);
    await settle();
  };
  return { recorder, processor, streams, speak, mic };
}

describe("startBroadcast", () => {
  it("sends 500 ms at 48 kHz as chunks 0-12 and a final 13, with the format on chunk 0 only", async () => {
    const r = await capturingRig();
    const { socket, frames } = fakeSocket();
    const voice = new ManagerVoice(() => socket, { openCapture: r.recorder.openCapture, now: () => 1_700_000_000_000, random: () => 0.123456789 });
    const handle = await voice.startBroadcast();
    await r.speak(500);
    await handle.stop();
    const s = voiceStreamId(1_700_000_000_000, 0.123456789);
    expect(s).toMatch(/^[0-9a-z]+-[0-9a-z]{6}$/);
    expect(frames.map((f) => f.header)).toEqual([
      { s, n: 0, fmt: "pcm16", sr: 16000 },
      ...Array.from({ length: 12 }, (_, i) => ({ s, n: i + 1 })),
      { s, n: 13, f: 1 },
    ]);
    expect(frames.map((f) => f.bytes)).toEqual([...Array(12).fill(1280), 640, 0]);
    expect(r.recorder.liveTrackCount()).toBe(0);
  });

  it("a refused chunk is lost, and the final frame still follows the last chunk captured", async () => {
    const r = await capturingRig(16000);
    const { socket, frames } = fakeSocket((h) => h.n !== 1);
    const voice = new ManagerVoice(() => socket, { openCapture: r.recorder.openCapture });
    const handle = await voice.startBroadcast();
    await r.speak(80);
    await handle.stop();
    expect(frames.map((f) => f.header.n)).toEqual([0, 1, 2]);
    expect(frames.at(-1)!.header.f).toBe(1);
  });

  it("sends nothing on the socket that replaced the one it started with", async () => {
    const r = await capturingRig(16000);
    const first = fakeSocket();
    const next = fakeSocket();
    let current: VoiceSocket | null = first.socket;
    const voice = new ManagerVoice(() => current, { openCapture: r.recorder.openCapture });
    const handle = await voice.startBroadcast();
    await r.speak(40);
    current = next.socket;
    await r.speak(80);
    await handle.stop();
    expect(first.frames.map((f) => f.header.n)).toEqual([0]);
    expect(next.frames).toEqual([]);
  });

  it("released before the microphone opened: the capture is stopped at once and its final frame has n 0", async () => {
    const r = await capturingRig(16000);
    r.mic.open = deferred<MediaStream>();
    const { socket, frames } = fakeSocket();
    const voice = new ManagerVoice(() => socket, { openCapture: r.recorder.openCapture });
    const s = setup();
    s.services.sync.startBroadcast = () => voice.startBroadcast();
    const starting = s.state().startBroadcast();
    await settle();
    await s.state().stopBroadcast();
    r.mic.open.resolve(undefined as never);
    await starting;
    expect(frames.map((f) => f.header)).toEqual([{ s: expect.any(String), n: 0, f: 1 }]);
    expect(r.streams).toHaveLength(1);
    expect(r.recorder.liveTrackCount()).toBe(0);
    expect(s.state().broadcasting).toBe(false);
  });
});

describe("handleVoice", () => {
  const frame = (header: Partial<VoiceHeader>, audio: Uint8Array = new Uint8Array(0)) => ({ header: { s: "st", n: 0, u: "u1", ...header } as VoiceHeader, audio });

  function listening() {
    const ctx = new FakeAudioContext();
    const voice = new ManagerVoice(() => null, { newContext: () => asContext(ctx) });
    const lists: VoiceSpeaker[][] = [];
    voice.setListener((l) => lists.push(l));
    return { voice, ctx, lists };
  }

  it.each([
    ["a plain hex colour and a name", { m: "Ana", c: "#aabbcc" }, { name: "Ana", color: "#aabbcc" }],
    ["no name and no colour", {}, { name: "Someone", color: presenceColor("u1") }],
    ["a colour that is not hex", { m: "Ana", c: "url(https://evil.example/x)" }, { name: "Ana", color: presenceColor("u1") }],
    ["a named colour", { c: "red" }, { name: "Someone", color: presenceColor("u1") }],
  ])("lists a talker with %s", (_what, header, shown) => {
    const l = listening();
    l.voice.handleVoice(frame({ ...header, fmt: "pcm16", sr: 16000 }, floatToPcm16(new Float32Array(640))));
    expect(l.lists.at(-1)).toEqual([{ userId: "u1", ...shown }]);
    expect(l.ctx.sources).toHaveLength(1);
  });

  it("ignores a frame without a talker", () => {
    const l = listening();
    l.voice.handleVoice(frame({ u: "" }, floatToPcm16(new Float32Array(640))));
    expect(l.lists).toEqual([]);
    expect(l.ctx.sources).toHaveLength(0);
  });

  it("never throws into the socket's handler", () => {
    const l = listening();
    l.ctx.createBuffer = () => {
      throw new Error("NotSupportedError");
    };
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => l.voice.handleVoice(frame({}, floatToPcm16(new Float32Array(640))))).not.toThrow();
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });

  it("on teardown nothing plays, the list empties and a running broadcast lets go of the microphone", async () => {
    const r = await capturingRig(16000);
    const ctx = new FakeAudioContext();
    const { socket } = fakeSocket();
    const voice = new ManagerVoice(() => socket, { newContext: () => asContext(ctx), openCapture: r.recorder.openCapture });
    const lists: VoiceSpeaker[][] = [];
    voice.setListener((l) => lists.push(l));
    voice.handleVoice(frame({ m: "Ana" }, floatToPcm16(new Float32Array(640))));
    await voice.startBroadcast();
    expect(r.recorder.liveTrackCount()).toBe(1);
    voice.stopAll();
    await settle();
    expect(lists.at(-1)).toEqual([]);
    expect(ctx.sources[0]!.stopped).toBe(true);
    expect(r.recorder.liveTrackCount()).toBe(0);
  });
});
