// Puts one received stream's chunks back in order. A missing number is given
// up once more than `gapTolerance` later chunks wait; the wait then jumps to
// the smallest number held, so a stream that starts far from 0 (a number near
// 2^53 is valid on the wire) costs one step, not one per missing number.
export interface OrderedChunk {
  seq: number;
  chunk: Uint8Array;
}

export const GAP_TOLERANCE = 3;

export class StreamOrderer {
  readonly gapTolerance: number;
  next = 0;
  readonly held = new Map<number, Uint8Array>();
  // how many numbers were given up, for whoever watches the stream
  skipped = 0;

  constructor(gapTolerance = GAP_TOLERANCE) {
    this.gapTolerance = gapTolerance;
  }

  push(seq: number, chunk: Uint8Array): OrderedChunk[] {
    if (seq < this.next) return [];
    this.held.set(seq, chunk);
    const out: OrderedChunk[] = [];
    for (;;) {
      const ready = this.held.get(this.next);
      if (ready !== undefined) {
        this.held.delete(this.next);
        out.push({ seq: this.next, chunk: ready });
        this.next += 1;
      } else if (this.held.size > this.gapTolerance) {
        const smallest = Math.min(...this.held.keys());
        this.skipped += smallest - this.next;
        this.next = smallest;
      } else {
        return out;
      }
    }
  }

  flush(): OrderedChunk[] {
    const out = [...this.held].sort((a, b) => a[0] - b[0]).map(([seq, chunk]) => ({ seq, chunk }));
    this.held.clear();
    return out;
  }
}
