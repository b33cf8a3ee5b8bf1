import { describe, expect, it } from "vitest";
import { StreamOrderer } from "./streamOrderer";

const chunk = (seq: number) => new Uint8Array([seq & 0xff]);

// Pushes the numbers in turn; returns what each push released.
function feed(o: StreamOrderer, seqs: number[]): number[][] {
  return seqs.map((n) => o.push(n, chunk(n)).map((c) => c.seq));
}

describe("StreamOrderer", () => {
  it.each([
    ["in order", [0, 1, 2], [[0], [1], [2]]],
    ["1 before 0", [1, 0], [[], [0, 1]]],
    ["0,2,3,4,5 gives 1 up at the fourth waiting chunk; a late 1 is dropped", [0, 2, 3, 4, 5, 1], [[0], [], [], [], [2, 3, 4, 5], []]],
    ["a repeated chunk is dropped", [0, 0, 1], [[0], [], [1]]],
    ["three waiting chunks are not enough to give up", [1, 2, 3], [[], [], []]],
  ])("%s", (_what, seqs, released) => {
    expect(feed(new StreamOrderer(), seqs as number[])).toEqual(released);
  });

  it("a second chunk with a waiting number replaces the first", () => {
    const o = new StreamOrderer();
    o.push(1, new Uint8Array([1]));
    o.push(1, new Uint8Array([9]));
    expect([...o.push(0, chunk(0))[1]!.chunk]).toEqual([9]);
  });

  it("flush hands over what waits in order across a gap, without moving next", () => {
    const o = new StreamOrderer();
    feed(o, [0, 3, 2]);
    expect(o.flush().map((c) => c.seq)).toEqual([2, 3]);
    expect(o.next).toBe(1);
    expect(o.held.size).toBe(0);
  });

  it("gives a gap up in one step, even one of nearly 2^53 numbers", () => {
    const o = new StreamOrderer();
    const far = Number.MAX_SAFE_INTEGER - 10;
    expect(feed(o, [far, far + 1, far + 2, far + 3])).toEqual([[], [], [], [far, far + 1, far + 2, far + 3]]);
    expect(o.skipped).toBe(far);
  });

  it("jumps to the smallest waiting number, not past it", () => {
    const o = new StreamOrderer();
    expect(feed(o, [9, 5, 6, 8])).toEqual([[], [], [], [5, 6]]);
    expect(o.next).toBe(7);
    expect(o.push(7, chunk(7)).map((c) => c.seq)).toEqual([7, 8, 9]);
  });
});
