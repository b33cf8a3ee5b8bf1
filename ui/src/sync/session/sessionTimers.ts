// The clock a note's session runs on, and the callers waiting on it for one
// outcome each.
export interface SessionTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  now(): number;
}

export const realTimers: SessionTimers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

// Callers waiting for one outcome, each with its own timeout.
export class Waiters<T> {
  private readonly pending = new Set<{ resolve: (value: T) => void; timer: unknown }>();

  constructor(private readonly timers: SessionTimers) {}

  add(timeoutMs: number, onTimeout: T): Promise<T> {
    return new Promise<T>((resolve) => {
      const entry = {
        resolve,
        timer: this.timers.setTimeout(() => {
          this.pending.delete(entry);
          resolve(onTimeout);
        }, timeoutMs),
      };
      this.pending.add(entry);
    });
  }

  settle(value: T) {
    const all = [...this.pending];
    this.pending.clear();
    for (const entry of all) {
      this.timers.clearTimeout(entry.timer);
      entry.resolve(value);
    }
  }
}
