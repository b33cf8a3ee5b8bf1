import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { floatToPcm16 } from "./pcm";
import { asContext, FakeAudioContext } from "./testAudio";
import { VoicePlayer, type VoicePush } from "./voicePlayer";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const full = () => floatToPcm16(new Float32Array(640).fill(0.1)); // 40 ms
const EMPTY = new Uint8Array(0);

function rig() {
  const ctx = new FakeAudioContext();
  const changes: Array<[string, boolean]> = [];
  const player = new VoicePlayer({ onSpeakingChange: (u, on) => changes.push([u, on]) }, { newContext: () => asContext(ctx) });
  const push = (p: Partial<VoicePush> & { seq: number }) =>
    player.push({ streamId: "s1", userId: "u1", audio: full(), final: false, ...p });
  const starts = () => ctx.sources.map((s) => +s.startedAt!.toFixed(3));
  return { ctx, player, changes, push, starts };
}

describe("VoicePlayer", () => {
  it("starts a stream 80 ms ahead and plays its chunks back to back through the compressor", () => {
    const r = rig();
    r.ctx.currentTime = 10;
    r.push({ seq: 0, sampleRate: 16000 });
    r.push({ seq: 1 });
    expect(r.starts()).toEqual([10.08, 10.12]);
    const bus = r.ctx.compressors[0]!;
    expect([bus.threshold.value, bus.knee.value, bus.ratio.value, bus.attack.value, bus.release.value]).toEqual([-6, 3, 12, 0.003, 0.12]);
    expect(bus.connections).toEqual([r.ctx.destination]);
    expect(r.ctx.sources.every((s) => s.connections[0] === bus)).toBe(true);
    expect(r.ctx.compressors).toHaveLength(1);
  });

  it("after a pause longer than what was scheduled, starts 80 ms from now, not in the past", () => {
    const r = rig();
    r.push({ seq: 0 });
    r.ctx.currentTime = 5;
    r.push({ seq: 1 });
    expect(r.starts()).toEqual([0.08, 5.08]);
  });

  it("with more than a second already scheduled, starts the next chunk 80 ms from now", () => {
    const r = rig();
    for (let n = 0; n < 27; n++) r.push({ seq: n });
    const s = r.starts();
    const reset = s.findIndex((v, i) => i > 0 && v < s[i - 1]!);
    expect(reset).toBeGreaterThan(0);
    expect(s[reset]).toBe(0.08);
    // the last chunk before the reset started within a second, the one after it would not have
    expect(s[reset - 1]!).toBeGreaterThan(0.9);
    expect(s[reset - 1]!).toBeLessThanOrEqual(1);
  });

  it("an empty stream lists its talker and clears about 130 ms later", () => {
    const r = rig();
    r.push({ seq: 0, audio: EMPTY, final: true });
    expect(r.ctx.sources).toHaveLength(0);
    expect(r.changes).toEqual([["u1", true]]);
    vi.advanceTimersByTime(129);
    expect(r.changes).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(r.changes).toEqual([
      ["u1", true],
      ["u1", false],
    ]);
    expect(r.player.streams.size).toBe(0);
  });

  it("ends a stream 50 ms after its audio, flushing across a gap", () => {
    const r = rig();
    r.push({ seq: 0 });
    r.push({ seq: 2 });
    r.push({ seq: 3, audio: EMPTY, final: true });
    expect(r.starts()).toEqual([0.08, 0.12]);
    vi.advanceTimersByTime(160 + 49);
    expect(r.changes.at(-1)).toEqual(["u1", true]);
    vi.advanceTimersByTime(1);
    expect(r.changes.at(-1)).toEqual(["u1", false]);
  });

  it("keeps a talker listed while another of their streams plays", () => {
    const r = rig();
    r.push({ seq: 0 });
    r.push({ streamId: "s2", seq: 0 });
    r.push({ seq: 1, audio: EMPTY, final: true });
    vi.advanceTimersByTime(500);
    expect(r.changes.filter(([, on]) => !on)).toEqual([]);
    r.push({ streamId: "s2", seq: 1, audio: EMPTY, final: true });
    vi.advanceTimersByTime(500);
    expect(r.changes.filter(([, on]) => !on)).toEqual([["u1", false]]);
  });

  it("ends a stream whose frames stopped coming 2 s after the last one", () => {
    const r = rig();
    r.push({ seq: 0 });
    vi.advanceTimersByTime(1999);
    r.push({ seq: 1 });
    vi.advanceTimersByTime(1999);
    expect(r.changes).toEqual([["u1", true]]);
    vi.advanceTimersByTime(1 + 50 + 200);
    expect(r.changes).toEqual([
      ["u1", true],
      ["u1", false],
    ]);
    expect(r.player.streams.size).toBe(0);
  });

  it.each([
    ["a stream at another rate", { seq: 0, sampleRate: 8000 }],
    ["a chunk over 1,280 bytes", { seq: 0, audio: new Uint8Array(1282) }],
  ])("does not play %s", (_what, frame) => {
    const r = rig();
    r.push(frame);
    r.push({ seq: 1 });
    expect(r.ctx.sources.filter((s) => s.startedAt !== null && s.buffer!.sampleRate !== 16000)).toHaveLength(0);
    if ("sampleRate" in frame) expect(r.ctx.sources).toHaveLength(0);
    else expect(r.starts()).toEqual([]);
  });

  it("stopAll silences every stream without reporting a change, and a stopped source is no failure", () => {
    const r = rig();
    r.push({ seq: 0 });
    r.push({ streamId: "s2", userId: "u2", seq: 0 });
    r.ctx.sources[0]!.stop();
    r.player.stopAll();
    expect(r.ctx.sources.every((s) => s.stopped)).toBe(true);
    expect(r.player.streams.size).toBe(0);
    vi.advanceTimersByTime(5000);
    expect(r.changes.filter(([, on]) => !on)).toEqual([]);
  });

  it("suspends its context when the last stream ends and resumes it for the next", () => {
    const r = rig();
    r.push({ seq: 0, audio: EMPTY, final: true });
    vi.advanceTimersByTime(200);
    expect(r.ctx.suspends).toBe(1);
    r.push({ streamId: "s2", seq: 0 });
    expect(r.ctx.resumes).toBe(1);
  });

  it("warmed, has its context running once and then asleep, and a first frame wakes that same context", async () => {
    const r = rig();
    let made = 0;
    const player = new VoicePlayer({ onSpeakingChange: () => {} }, { newContext: () => (made++, asContext(r.ctx)) });
    player.warm();
    player.warm();
    expect(made).toBe(1);
    expect(r.ctx.compressors).toHaveLength(1);
    await Promise.resolve();
    await Promise.resolve();
    expect([r.ctx.resumes, r.ctx.suspends, r.ctx.state]).toEqual([1, 1, "suspended"]);
    r.ctx.currentTime = 3;
    player.push({ streamId: "s1", userId: "u1", seq: 0, audio: full(), final: false });
    expect(made).toBe(1);
    expect(r.ctx.resumes).toBe(2);
    expect(r.ctx.sources.map((s) => +s.startedAt!.toFixed(3))).toEqual([3.08]);
  });

  it("warmed while a stream starts, does not put the context to sleep under it", async () => {
    const r = rig();
    r.player.warm();
    r.push({ seq: 0 });
    await Promise.resolve();
    await Promise.resolve();
    expect(r.ctx.suspends).toBe(0);
    expect(r.ctx.state).toBe("running");
  });

  it("drops the chunk when no playback context can be made", () => {
    const changes: unknown[] = [];
    const player = new VoicePlayer(
      { onSpeakingChange: (...a) => changes.push(a) },
      {
        newContext: () => {
          throw new Error("no audio");
        },
      },
    );
    player.warm();
    player.push({ streamId: "s", userId: "u", seq: 0, audio: full(), final: false });
    expect(changes).toEqual([]);
  });
});
