import { describe, expect, it } from "vitest";
import { resampleTo16k } from "./pcm";
import { quanta, recorderProcessor } from "./testAudio";

describe("the recorder worklet", () => {
  it('registers as "velkor-recorder"', async () => {
    expect((await recorderProcessor()).name).toBe("velkor-recorder");
  });

  it("batches 500 ms at 48 kHz into twelve 40 ms batches, posts the tail on stop, then stopped", async () => {
    const p = (await recorderProcessor()).make(48000);
    for (const q of quanta(48000, 500)) expect(p.process([[q]])).toBe(true);
    p.port.deliver("stop");
    const posted = p.port.posted;
    expect(posted.slice(0, -1).map((b) => (b as Float32Array).length)).toEqual([...Array(12).fill(1920), 960]);
    expect(posted.at(-1)).toBe("stopped");
    // in order, nothing lost or doubled
    const all = posted.slice(0, -1).flatMap((b) => [...(b as Float32Array)]);
    expect(all).toEqual(quanta(48000, 500).flatMap((q) => [...q]));
    // stopped: the node may be collected
    expect(p.process([[new Float32Array(128)]])).toBe(false);
  });

  it("posts copies, so refilling its buffer does not change a batch already posted", async () => {
    const p = (await recorderProcessor()).make(16000);
    const qs = quanta(16000, 80);
    for (const q of qs) p.process([[q]]);
    const [first, second] = p.port.posted as Float32Array[];
    expect(first).not.toBe(second);
    expect([...first!]).toEqual(qs.flatMap((q) => [...q]).slice(0, 640));
  });

  it("lives through missing input and posts only stopped when nothing was gathered", async () => {
    const p = (await recorderProcessor()).make(48000);
    expect(p.process([])).toBe(true);
    expect(p.process([[]])).toBe(true);
    p.port.deliver("stop");
    expect(p.port.posted).toEqual(["stopped"]);
  });

  it.each([16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000])("at %i Hz a batch becomes one full 640-sample chunk", async (rate) => {
    const p = (await recorderProcessor()).make(rate);
    for (const q of quanta(rate, 45)) p.process([[q]]);
    const batch = p.port.posted[0] as Float32Array;
    expect(batch.length).toBe(Math.round((rate * 40) / 1000));
    expect(resampleTo16k(batch, rate).length).toBe(640);
  });
});
