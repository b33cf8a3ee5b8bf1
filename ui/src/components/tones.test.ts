import { describe, expect, it } from "vitest";
import { playTones, type ToneEnvelope } from "./tones";

// An audio context that records what each tone is told, in order.
function recordingContext(currentTime: number) {
  const log: string[] = [];
  const param = (name: string) => ({
    set value(v: number) {
      log.push(`${name}=${v}`);
    },
    setValueAtTime: (v: number, t: number) => log.push(`${name} set ${v}@${t}`),
    linearRampToValueAtTime: (v: number, t: number) => log.push(`${name} linear ${v}@${t}`),
    exponentialRampToValueAtTime: (v: number, t: number) => log.push(`${name} exp ${v}@${t}`),
  });
  const context = {
    currentTime,
    destination: {},
    createOscillator: () => ({
      set type(v: string) {
        log.push(`wave=${v}`);
      },
      frequency: param("freq"),
      connect: (g: { connect: (d: unknown) => void }) => g,
      start: (t: number) => log.push(`start@${t}`),
      stop: (t: number) => log.push(`stop@${t}`),
    }),
    createGain: () => ({ gain: param("gain"), connect: () => undefined }),
  };
  return { context: context as unknown as AudioContext, log };
}

const envelope = (attack: ToneEnvelope["attack"]): ToneEnvelope => ({
  wave: "sine",
  from: 0.0001,
  attack,
  peak: 0.5,
  attackSeconds: 0.25,
  decaySeconds: 1,
  stopSeconds: 2,
});

describe("playTones", () => {
  it("schedules each tone from the context's clock with the envelope's attack, fade and stop", () => {
    const { context, log } = recordingContext(10);
    playTones(context, [[440, 0], [880, 0.5]], envelope("exponential"));
    const tone = (f: number, t: number) => [
      "wave=sine",
      `freq=${f}`,
      `gain set 0.0001@${t}`,
      `gain exp 0.5@${t + 0.25}`,
      `gain exp 0.0001@${t + 1}`,
      `start@${t}`,
      `stop@${t + 2}`,
    ];
    expect(log).toEqual([...tone(440, 10), ...tone(880, 10.5)]);
  });

  it("rises linearly when asked", () => {
    const { context, log } = recordingContext(0);
    playTones(context, [[440, 0]], envelope("linear"));
    expect(log).toContain("gain linear 0.5@0.25");
    expect(log.some((l) => l.startsWith("gain exp 0.5"))).toBe(false);
  });
});
