// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, settle, type Deferred } from "../../testkit/deferred";
import { CheckpointWriter, checkpointBatchSize } from "./checkpointWriter";

// A writer over a counter: each snapshot is the counter's value at that moment,
// and each write waits for the test unless `autoWrite` is set.
function rig(options: { everyItems?: number; autoWrite?: boolean } = {}) {
  const state = { value: 0 };
  const writes: number[] = [];
  const inFlight: Deferred<void>[] = [];
  let active = 0;
  let overlapped = false;
  const writer = new CheckpointWriter<number>({
    snapshot: () => state.value,
    everyItems: options.everyItems,
    write: async (snapshot) => {
      writes.push(snapshot);
      if (active > 0) overlapped = true;
      active++;
      try {
        if (!options.autoWrite) {
          const d = deferred<void>();
          inFlight.push(d);
          await d.promise;
        }
      } finally {
        active--;
      }
    },
  });
  const change = (n = 1) => {
    state.value += n;
    writer.touch(n);
  };
  return { writer, state, writes, inFlight, change, overlapped: () => overlapped };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the checkpoint writer", () => {
  it("writes 24 touches 750 ms after the first, however they are spread; the 25th writes at once", async () => {
    const r = rig({ autoWrite: true });
    for (let i = 0; i < 24; i++) {
      r.change();
      await vi.advanceTimersByTimeAsync(30); // later touches do not restart the timer
    }
    await vi.advanceTimersByTimeAsync(749 - 24 * 30);
    expect(r.writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.writes).toEqual([24]);

    for (let i = 0; i < 25; i++) r.change();
    await settle();
    expect(r.writes).toEqual([24, 49]);
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.writes).toEqual([24, 49]);
  });

  it("never overlaps writes, and a write queued behind another holds the state when it starts", async () => {
    const r = rig({ everyItems: 2 });
    r.change(2);
    await settle();
    r.change(2); // queued behind the first
    r.change(2); // and again: both flushes queue, the later snapshot wins at write time
    await settle();
    expect(r.writes).toEqual([2]);
    r.inFlight[0].resolve();
    await settle();
    expect(r.writes).toEqual([2, 6]);
    r.inFlight[1].resolve();
    await settle();
    expect(r.writes).toEqual([2, 6, 6]);
    r.inFlight[2].resolve();
    await settle();
    expect(r.overlapped()).toBe(false);
  });

  it("a flush with nothing changed writes nothing and resolves after the write under way", async () => {
    const r = rig({ everyItems: 1 });
    r.change();
    await settle();
    let flushed = false;
    void r.writer.flush().then(() => (flushed = true));
    await settle();
    expect(flushed).toBe(false);
    r.inFlight[0].resolve();
    await settle();
    expect([flushed, r.writes]).toEqual([true, [1]]);
  });

  it("lowering the batch size below the pending count writes at once; raising it does not", async () => {
    const r = rig({ autoWrite: true });
    for (let i = 0; i < 10; i++) r.change();
    r.writer.setEveryItems(11);
    await settle();
    expect(r.writes).toEqual([]);
    r.writer.setEveryItems(9.7); // floored to 9
    await settle();
    expect(r.writes).toEqual([10]);
  });

  it("a failed write is logged, keeps the writer dirty without a timer, and the next flush writes again", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const r = rig({ everyItems: 1 });
    r.change();
    await settle();
    const failing = r.writer.flush(); // nothing new: waits for the write under way
    r.inFlight[0].reject(new Error("disk full"));
    await expect(failing).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[checkpoint] flush failed", expect.objectContaining({ message: "disk full" }));

    await vi.advanceTimersByTimeAsync(5000);
    expect(r.writes).toEqual([1]); // no timer after a failure

    void r.writer.flush();
    await settle();
    expect(r.writes).toEqual([1, 1]);
  });

  it("after dispose, a queued write does not run and touches and flushes do nothing", async () => {
    const r = rig({ everyItems: 1 });
    r.change();
    await settle();
    r.change(); // queued behind the write under way
    r.writer.dispose();
    r.inFlight[0].resolve();
    await settle();
    expect(r.writes).toEqual([1]);
    r.change(30);
    await r.writer.flush();
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.writes).toEqual([1]);
  });

  it("writes lazy touches after the longer wait, unless an ordinary touch brings the write forward", async () => {
    const state = { value: 0 };
    const writes: number[] = [];
    const writer = new CheckpointWriter<number>({ snapshot: () => state.value, write: async (v) => void writes.push(v), lazyMs: 10_000 });
    writer.touch(1, true);
    await vi.advanceTimersByTimeAsync(9_999);
    expect(writes).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(writes).toEqual([0]);

    state.value = 1;
    writer.touch(1, true);
    await vi.advanceTimersByTimeAsync(5_000);
    state.value = 2;
    writer.touch(); // due in 750 ms, before the lazy wait ends
    writer.touch(1, true); // does not push it back
    await vi.advanceTimersByTimeAsync(750);
    expect(writes).toEqual([0, 2]);
    await vi.advanceTimersByTimeAsync(20_000);
    expect(writes).toEqual([0, 2]);
  });

  it("close writes what is not yet written after the write under way, as it stood at close, and nothing after", async () => {
    const r = rig({ everyItems: 2 });
    r.change(2);
    await settle();
    r.change(); // pending, below the batch
    let closed = false;
    void r.writer.close().then(() => (closed = true));
    r.change(5); // after close: never written
    r.inFlight[0].resolve();
    await settle();
    expect(r.writes).toEqual([2, 3]);
    r.inFlight[1].resolve();
    await settle();
    expect(closed).toBe(true);
    r.change(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect([r.writes, r.overlapped()]).toEqual([[2, 3], false]);
  });

  it("close with nothing pending writes nothing; a failed closing write is logged", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const clean = rig({ autoWrite: true });
    await clean.writer.close();
    expect(clean.writes).toEqual([]);

    const r = rig();
    r.change();
    const closing = r.writer.close();
    await settle();
    r.inFlight[0].reject(new Error("disk full"));
    await expect(closing).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledWith("[checkpoint] closing write failed", expect.objectContaining({ message: "disk full" }));
  });

  it("a timer armed before dispose writes nothing", async () => {
    const r = rig({ autoWrite: true });
    r.change();
    r.writer.dispose();
    await vi.advanceTimersByTimeAsync(2000);
    expect(r.writes).toEqual([]);
  });
});

it.each([
  [0, 25],
  [1299, 25],
  [1300, 26],
  [1349, 26],
  [20000, 400],
])("the batch for %i mapped notes is %i touches", (n, size) => {
  expect(checkpointBatchSize(n)).toBe(size);
});
