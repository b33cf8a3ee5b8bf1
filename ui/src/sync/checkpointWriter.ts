// Writes the registry's checkpoint in batches: the state changes in bursts
// (a pass registers hundreds of notes), so touches are counted and the newest
// snapshot is written after a number of them or a short delay, one write at
// a time. A failed write leaves the writer dirty for the next touch or flush.

type TimerHandle = ReturnType<typeof setTimeout>;

export interface CheckpointWriterOptions<S> {
  write: (snapshot: S) => Promise<unknown>;
  snapshot: () => S;
  everyItems?: number;
  everyMs?: number;
  setTimeoutImpl?: (fn: () => void, ms: number) => TimerHandle;
  clearTimeoutImpl?: (handle: TimerHandle) => void;
}

export const DEFAULT_CHECKPOINT_ITEMS = 25;
export const DEFAULT_CHECKPOINT_MS = 750;

// Touches per write for a registry of n mapped notes: larger vaults write a
// bigger file, so from 1,300 notes on a batch grows with the vault.
export const checkpointBatchSize = (n: number) => Math.max(DEFAULT_CHECKPOINT_ITEMS, Math.floor(n / 50));

// The snapshot type shapes only the options: a writer of any snapshot can be
// held as a plain CheckpointWriter.
export class CheckpointWriter<S = unknown> {
  // Takes the snapshot at the moment the write starts, then writes it.
  private readonly writeSnapshot: () => Promise<unknown>;
  private everyItems: number;
  private readonly everyMs: number;
  private readonly setTimer: (fn: () => void, ms: number) => TimerHandle;
  private readonly clearTimer: (handle: TimerHandle) => void;

  private pending = 0;
  private dirty = false;
  private timer: TimerHandle | null = null;
  private disposed = false;
  private chain: Promise<void> = Promise.resolve();

  constructor(options: CheckpointWriterOptions<S>) {
    this.writeSnapshot = () => options.write(options.snapshot());
    this.everyItems = Math.max(1, Math.floor(options.everyItems ?? DEFAULT_CHECKPOINT_ITEMS));
    this.everyMs = Math.max(0, options.everyMs ?? DEFAULT_CHECKPOINT_MS);
    this.setTimer = options.setTimeoutImpl ?? ((fn, ms) => setTimeout(fn, ms));
    this.clearTimer = options.clearTimeoutImpl ?? ((h) => clearTimeout(h));
  }

  touch(n = 1): void {
    if (this.disposed) return;
    this.pending += n;
    this.dirty = true;
    if (this.pending >= this.everyItems) {
      void this.flush();
      return;
    }
    // Not restarted by later touches: a batch is written at most everyMs
    // after its first touch, however long the burst lasts.
    if (this.timer === null) {
      this.timer = this.setTimer(() => {
        this.timer = null;
        void this.flush();
      }, this.everyMs);
    }
  }

  // Resolves after the last queued write, whether it succeeded or not.
  flush(): Promise<void> {
    if (this.disposed) return this.chain;
    this.cancelTimer();
    if (!this.dirty) return this.chain;
    this.dirty = false;
    this.pending = 0;
    this.chain = this.chain.then(() => this.writeNow());
    return this.chain;
  }

  setEveryItems(n: number): void {
    this.everyItems = Math.max(1, Math.floor(n));
    if (!this.disposed && this.pending >= this.everyItems) void this.flush();
  }

  dispose(): void {
    this.disposed = true;
    this.dirty = false;
    this.pending = 0;
    this.cancelTimer();
  }

  private async writeNow(): Promise<void> {
    if (this.disposed) return;
    try {
      // The snapshot is taken now, not at flush time, so the write holds
      // every change made until it starts.
      await this.writeSnapshot();
    } catch (error) {
      if (!this.disposed) this.dirty = true;
      console.warn("[checkpoint] flush failed", error);
    }
  }

  private cancelTimer(): void {
    if (this.timer === null) return;
    this.clearTimer(this.timer);
    this.timer = null;
  }
}
