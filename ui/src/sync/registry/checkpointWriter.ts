// Writes the registry's checkpoint in batches: the state changes in bursts
// (a pass registers hundreds of notes), so touches are counted and the newest
// snapshot is written after a number of them or a delay, one write at a time.
// A lazy touch (a mark whose loss only costs work later, such as a note
// confirmed by the server) may wait longer than the others.
// A failed write leaves the writer dirty for the next touch or flush; a
// writer that is closed writes what it still holds once more.
import { timersOf, type Timers } from "../core/timers";

type TimerHandle = ReturnType<typeof setTimeout>;

export interface CheckpointWriterOptions<S> {
  write: (snapshot: S) => Promise<unknown>;
  snapshot: () => S;
  // At close: what the last write of this snapshot is to do, decided now,
  // while the state it depends on is still there; null writes nothing.
  // Without it, close writes through `write`.
  sealWrite?: (snapshot: S) => (() => Promise<unknown>) | null;
  everyItems?: number;
  everyMs?: number;
  // the longest wait of a batch of lazy touches alone; everyMs when absent
  lazyMs?: number;
  setTimeoutImpl?: (fn: () => void, ms: number) => TimerHandle;
  clearTimeoutImpl?: (handle: TimerHandle) => void;
}

export const DEFAULT_CHECKPOINT_ITEMS = 25;
export const DEFAULT_CHECKPOINT_MS = 750;

// Touches per write for a registry of n mapped notes: larger vaults write a
// bigger file, so from 1,300 notes on a batch grows with the vault.
export const checkpointBatchSize = (n: number) => Math.max(DEFAULT_CHECKPOINT_ITEMS, Math.floor(n / 50));

export const MAX_CHECKPOINT_MS = 10_000;

// The longest wait of a batch of lazy touches, for a registry of n mapped
// notes: a large vault's notes arrive one by one for minutes, each marked
// as confirmed, and every write serialises the whole registry (3 MB at
// 20,000 notes); from 1,500 notes on the wait grows with the vault, up to 10 s.
export const checkpointDelayMs = (n: number) => Math.min(MAX_CHECKPOINT_MS, Math.max(DEFAULT_CHECKPOINT_MS, Math.floor(n / 2)));

// The snapshot type shapes only the options: a writer of any snapshot can be
// held as a plain CheckpointWriter.
export class CheckpointWriter<S = unknown> {
  // Takes the snapshot at the moment the write starts, then writes it.
  private readonly writeSnapshot: () => Promise<unknown>;
  private readonly takeSnapshot: () => S;
  private readonly sealWrite: (snapshot: S) => (() => Promise<unknown>) | null;
  private everyItems: number;
  private readonly everyMs: number;
  private lazyMs: number;
  // when the armed timer fires, in Date.now() time
  private timerDue = 0;
  private readonly timers: Timers;

  private pending = 0;
  private dirty = false;
  private timer: unknown = null;
  private disposed = false;
  private chain: Promise<void> = Promise.resolve();

  constructor(options: CheckpointWriterOptions<S>) {
    this.writeSnapshot = () => options.write(options.snapshot());
    this.takeSnapshot = options.snapshot;
    this.sealWrite = options.sealWrite ?? ((snapshot) => () => options.write(snapshot));
    this.everyItems = Math.max(1, Math.floor(options.everyItems ?? DEFAULT_CHECKPOINT_ITEMS));
    this.everyMs = Math.max(0, options.everyMs ?? DEFAULT_CHECKPOINT_MS);
    this.lazyMs = Math.max(0, options.lazyMs ?? this.everyMs);
    this.timers = timersOf(options.setTimeoutImpl, options.clearTimeoutImpl);
  }

  touch(n = 1, lazy = false): void {
    if (this.disposed) return;
    this.pending += n;
    this.dirty = true;
    if (this.pending >= this.everyItems) {
      void this.flush();
      return;
    }
    // Not restarted by later touches: a batch is written at most everyMs
    // after its first ordinary touch (lazyMs after a lazy one), however
    // long the burst lasts. An ordinary touch brings a lazy wait forward.
    const wait = lazy ? this.lazyMs : this.everyMs;
    const due = Date.now() + wait;
    if (this.timer !== null && due >= this.timerDue) return;
    this.cancelTimer();
    this.timerDue = due;
    this.timer = this.timers.set(() => {
      this.timer = null;
      void this.flush();
    }, wait);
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

  // Only later batches wait the new delay.
  setLazyMs(ms: number): void {
    this.lazyMs = Math.max(0, ms);
  }

  // Ends the writer like dispose, but a batch not yet written is written
  // after the write under way: its snapshot is taken now. Resolves once
  // that write is done, whether it succeeded or not.
  close(): Promise<void> {
    if (this.disposed) return this.chain;
    const write = this.dirty ? this.sealWrite(this.takeSnapshot()) : null;
    this.dispose();
    if (write === null) return this.chain;
    this.chain = this.chain.then(async () => {
      try {
        await write();
      } catch (error) {
        console.warn("[checkpoint] closing write failed", error);
      }
    });
    return this.chain;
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
    this.timers.clear(this.timer);
    this.timer = null;
  }
}
