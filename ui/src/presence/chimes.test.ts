import { afterEach, describe, expect, it, vi } from "vitest";
import { JOIN_CHIME, makeChime, PING_CHIME, type ChimeShape } from "./chimes";

// A recording stand-in of the page's audio context.
function fakeAudio(startState: AudioContextState = "suspended") {
  const log: string[] = [];
  const contexts: FakeContext[] = [];
  class FakeContext {
    state: AudioContextState = startState;
    currentTime = 10;
    destination = {};
    constructor() {
      contexts.push(this);
    }
    addEventListener() {}
    resume() {
      log.push("resume");
      this.state = "running";
      return Promise.resolve();
    }
    suspend() {
      log.push("suspend");
      this.state = "suspended";
      return Promise.resolve();
    }
    createOscillator() {
      const osc = {
        type: "",
        frequency: { value: 0 },
        connect: (g: unknown) => g,
        start: (t: number) => log.push(`start ${osc.type} ${osc.frequency.value} @${t.toFixed(3)}`),
        stop: (t: number) => log.push(`stop @${t.toFixed(3)}`),
      };
      return osc;
    }
    createGain() {
      const gain = {
        setValueAtTime: (v: number, t: number) => log.push(`set ${v} @${t.toFixed(3)}`),
        linearRampToValueAtTime: (v: number, t: number) => log.push(`linear ${v} @${t.toFixed(3)}`),
        exponentialRampToValueAtTime: (v: number, t: number) => log.push(`exp ${v} @${t.toFixed(3)}`),
      };
      return { gain, connect: (d: unknown) => d };
    }
  }
  return { Ctor: FakeContext as unknown as typeof AudioContext, log, contexts };
}

afterEach(() => vi.useRealTimers());

describe("the chimes", () => {
  it.each<[string, ChimeShape, string[]]>([
    [
      "ping",
      PING_CHIME,
      [
        "set 0 @10.000", "linear 0.18 @10.015", "exp 0.0001 @10.400", "start sine 1318.5 @10.000", "stop @10.450",
        "set 0 @10.120", "linear 0.18 @10.135", "exp 0.0001 @10.520", "start sine 1760 @10.120", "stop @10.570",
      ],
    ],
    [
      "join",
      JOIN_CHIME,
      [
        "set 0 @10.000", "linear 0.16 @10.020", "exp 0.0001 @10.500", "start triangle 1046.5 @10.000", "stop @10.550",
        "set 0 @10.090", "linear 0.16 @10.110", "exp 0.0001 @10.590", "start triangle 1318.5 @10.090", "stop @10.640",
        "set 0 @10.180", "linear 0.16 @10.200", "exp 0.0001 @10.680", "start triangle 1568 @10.180", "stop @10.730",
        "set 0 @10.270", "linear 0.16 @10.290", "exp 0.0001 @10.770", "start triangle 2093 @10.270", "stop @10.820",
      ],
    ],
  ])("%s: its tones and envelopes", (_name, shape, tones) => {
    const audio = fakeAudio("running");
    makeChime(shape, () => audio.Ctor).play();
    expect(audio.log).toEqual(tones);
  });

  it("resumes its one context to play and suspends it once the tones are over", () => {
    vi.useFakeTimers();
    const audio = fakeAudio("suspended");
    const chime = makeChime(PING_CHIME, () => audio.Ctor);
    chime.play();
    expect(audio.log[0]).toBe("resume");
    vi.advanceTimersByTime(400);
    // a second ping while the first still sounds keeps the context running
    chime.play();
    vi.advanceTimersByTime(400);
    expect(audio.log).not.toContain("suspend");
    vi.advanceTimersByTime(400);
    expect(audio.log.filter((l) => l === "suspend")).toHaveLength(1);
    expect(audio.contexts).toHaveLength(1);
    expect(chime.record).toEqual({ played: 2, ran: true });
  });

  it("is silent without audio, and when the context cannot be made", () => {
    const none = makeChime(PING_CHIME, () => undefined);
    expect(() => none.play()).not.toThrow();
    const failing = makeChime(PING_CHIME, () => {
      throw new Error("no device");
    });
    expect(() => failing.play()).not.toThrow();
    expect(none.record.played + failing.record.played).toBe(0);
  });
});
