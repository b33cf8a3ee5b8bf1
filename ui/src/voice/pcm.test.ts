import { describe, expect, it } from "vitest";
import { floatToPcm16, pcm16ToFloat, resampleTo16k, VOICE_CHUNK_BYTES } from "./pcm";

const ramp = (n: number) => Float32Array.from({ length: n }, (_, i) => i / n);

describe("resampleTo16k", () => {
  it("passes 16 kHz through unchanged", () => {
    const input = ramp(640);
    expect(resampleTo16k(input, 16000)).toBe(input);
  });

  it.each([8000, 11025, 12000])("raises one 40 ms batch at %i Hz to a full chunk, so it keeps its pitch", (rate) => {
    const batch = ramp(Math.round((rate * 40) / 1000));
    expect(resampleTo16k(batch, rate).length * 2).toBe(VOICE_CHUNK_BYTES);
  });

  it("interpolates between neighbours when raising the rate", () => {
    // 8 kHz: ratio 0.5, output i sits at input i/2
    expect([...resampleTo16k(Float32Array.from([0, 1, 0]), 8000)]).toEqual([0, 0.5, 1, 0.5, 0, 0]);
  });

  it("returns an empty input as it is", () => {
    const input = new Float32Array(0);
    expect(resampleTo16k(input, 48000)).toBe(input);
  });

  it.each([22050, 24000, 32000, 44100, 48000, 88200, 96000])("turns one 40 ms batch at %i Hz into a full chunk", (rate) => {
    const batch = ramp(Math.round((rate * 40) / 1000));
    expect(resampleTo16k(batch, rate).length * 2).toBe(VOICE_CHUNK_BYTES);
  });

  it("interpolates linearly between neighbours", () => {
    // 24 kHz: ratio 1.5, output i sits at input 1.5·i
    const input = Float32Array.from([0, 1, 0, 1, 0, 1]);
    expect([...resampleTo16k(input, 24000)]).toEqual([0, 0.5, 1, 0.5]);
    // 48 kHz: every third sample exactly
    expect([...resampleTo16k(Float32Array.from([0.1, 9, 9, 0.4, 9, 9]), 48000)].map((v) => +v.toFixed(3))).toEqual([0.1, 0.4]);
  });
});

describe("PCM16", () => {
  it.each([
    [-1, -32768],
    [1, 32767],
    [1.5, 32767],
    [-1.5, -32768],
    [0.5, 16383],
    [-0.5, -16384],
    [0, 0],
  ])("writes %f as %i, little-endian", (sample, value) => {
    const bytes = floatToPcm16(Float32Array.from([sample]));
    expect(bytes.byteLength).toBe(2);
    expect(bytes[0]).toBe(value & 0xff);
    expect(bytes[1]).toBe((value >> 8) & 0xff);
  });

  it("reads back what it wrote and ignores an odd last byte", () => {
    const samples = Float32Array.from([-1, -0.25, 0, 0.25, 1]);
    const bytes = floatToPcm16(samples);
    const odd = new Uint8Array(bytes.byteLength + 1);
    odd.set(bytes);
    const back = pcm16ToFloat(odd);
    expect(back.length).toBe(5);
    back.forEach((v, i) => expect(v).toBeCloseTo(samples[i]!, 4));
    expect(pcm16ToFloat(new Uint8Array([0x00, 0x80]))[0]).toBe(-1);
  });

  it("reads a view into a larger buffer from its own offset", () => {
    const whole = new Uint8Array([0xaa, 0xff, 0x7f, 0x00, 0x80]);
    const back = pcm16ToFloat(whole.subarray(1, 5));
    expect([...back]).toEqual([1, -1]);
  });
});
