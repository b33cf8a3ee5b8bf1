import { describe, expect, it } from "vitest";
import { runPool } from "./runPool";

// A pool run whose items each wait for a tick, recording how many are in flight.
async function observe(count: number, concurrency: number, opts: { failAt?: number[]; stopAfter?: number } = {}) {
  let inFlight = 0;
  let peak = 0;
  const seen: number[] = [];
  const items = Array.from({ length: count }, (_, i) => i);
  await runPool(
    items,
    async (item, index) => {
      expect(item).toBe(index);
      inFlight++;
      peak = Math.max(peak, inFlight);
      await new Promise((r) => setTimeout(r, 1));
      inFlight--;
      seen.push(index);
      if (opts.failAt?.includes(index)) throw new Error(`item ${index}`);
    },
    { concurrency, shouldStop: () => opts.stopAfter !== undefined && seen.length >= opts.stopAfter },
  );
  return { peak, seen: [...seen].sort((a, b) => a - b) };
}

describe("runPool", () => {
  it.each([
    // items, concurrency, expected peak
    [0, 6, 0],
    [1, 6, 1],
    [3, 6, 3],
    [20, 6, 6],
    [20, 4, 4],
    [5, 0, 1],
    [5, -3, 1],
  ])("%i items at concurrency %i keep at most %i in flight and run each once", async (count, concurrency, peak) => {
    const run = await observe(count, concurrency);
    expect(run.peak).toBe(peak);
    expect(run.seen).toEqual(Array.from({ length: count }, (_, i) => i));
  });

  it("a throwing item does not stop the others", async () => {
    const run = await observe(10, 3, { failAt: [0, 4, 9] });
    expect(run.seen).toHaveLength(10);
  });

  it("stops taking items once shouldStop is true", async () => {
    const run = await observe(30, 1, { stopAfter: 4 });
    expect(run.seen).toEqual([0, 1, 2, 3]);
  });

  it("stops taking items once its signal aborts", async () => {
    const abandon = new AbortController();
    const seen: number[] = [];
    await runPool(
      Array.from({ length: 30 }, (_, i) => i),
      async (i) => {
        seen.push(i);
        if (i === 3) abandon.abort();
        await new Promise((r) => setTimeout(r, 1));
      },
      { concurrency: 2, signal: abandon.signal },
    );
    expect(seen).toEqual([0, 1, 2, 3]);
  });

  it("runs nothing when stopped before the first item", async () => {
    let calls = 0;
    await runPool([1, 2, 3], () => void calls++, { concurrency: 2, shouldStop: () => true });
    expect(calls).toBe(0);
  });
});
