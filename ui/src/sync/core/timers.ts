// The one timer shape every debounce, throttle and retry delay of sync runs
// on, so a test hands in its own clock the same way everywhere.
export type TimerHandle = unknown;

export interface Timers {
  set(fn: () => void, ms: number): TimerHandle;
  clear(handle: TimerHandle): void;
}

// The real timers, looked up at each call, so fake ones installed later apply.
export const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

// The timers from a pair of replacements, the real ones for each left out.
export function timersOf<H>(set?: (fn: () => void, ms: number) => H, clear?: (handle: H) => void): Timers {
  return { set: set ?? realTimers.set, clear: clear ? (handle) => clear(handle as H) : realTimers.clear };
}
