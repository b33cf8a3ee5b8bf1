// An update the store could not apply (its file could not be written, the
// native side timed out) is not lost: the store's state vector still lacks
// it, so the server sends it again when a hello says what the store holds.
// That hello must not wait for the connection to drop by chance: once the
// feed has drained, the socket says hello anew, after a delay that grows
// while applies keep failing and starts again from the shortest once a
// feed drains without a miss.
import { backoffDelay } from "../core/backoff";
import type { Timers } from "../core/timers";

export const MISSED_RETRY_BASE_MS = 5_000;
export const MISSED_RETRY_MAX_MS = 300_000;

export interface MissedUpdatesOptions {
  timers: Timers;
  random: () => number;
  // a fresh hello: the server recomputes what to send
  refresh(): void;
}

export class MissedUpdates {
  private missedSinceHello = false;
  private attempt = 0;
  private timer: unknown = null;

  constructor(private readonly o: MissedUpdatesOptions) {}

  // A hello went out: what the store lacks is asked for in it.
  hello(): void {
    this.missedSinceHello = false;
  }

  missed(): void {
    this.missedSinceHello = true;
  }

  // The feed has drained: a miss since the last hello brings the next one;
  // a feed without one lets the next miss wait the shortest time.
  idle(): void {
    if (!this.missedSinceHello) {
      if (this.timer === null) this.attempt = 0;
      return;
    }
    if (this.timer !== null) return;
    const delay = backoffDelay(this.attempt, MISSED_RETRY_BASE_MS, MISSED_RETRY_MAX_MS, this.o.random);
    this.attempt += 1;
    this.timer = this.o.timers.set(() => {
      this.timer = null;
      this.o.refresh();
    }, delay);
  }

  stop(): void {
    if (this.timer !== null) this.o.timers.clear(this.timer);
    this.timer = null;
    this.missedSinceHello = false;
    this.attempt = 0;
  }
}
