// Notices a connection that went half-open: the socket still looks open, but
// nothing arrives any more. After `intervalMs` without a frame the socket is
// probed with a ping; a server that has answered a ping before and stays
// silent for another `intervalMs` after one is gone, and `onDead` is called.
// A server that never answered a ping is never judged by its silence, since a
// quiet vault sends nothing.
export const KEEP_ALIVE_INTERVAL_MS = 15_000;

export interface LivenessOptions {
  intervalMs?: number;
  now?: () => number;
  setTimer: (fn: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  // sends the probe; false when it could not go out
  ping: () => boolean;
  onDead: () => void;
}

export class SocketLiveness {
  private readonly intervalMs: number;
  private readonly now: () => number;
  private timer: unknown = null;
  private lastHeard = 0;
  private pingOutstanding = false;
  // learnt once and kept: whether the server answers pings at all
  private answersPings = false;

  constructor(private readonly o: LivenessOptions) {
    this.intervalMs = o.intervalMs ?? KEEP_ALIVE_INTERVAL_MS;
    this.now = o.now ?? Date.now;
  }

  // A connection opened: watch it from now.
  start(): void {
    this.stop();
    this.lastHeard = this.now();
    this.arm(this.intervalMs);
  }

  stop(): void {
    if (this.timer !== null) this.o.clearTimer(this.timer);
    this.timer = null;
    this.pingOutstanding = false;
  }

  // Any frame from the server; `pong` when it answered a probe.
  heard(pong = false): void {
    this.lastHeard = this.now();
    this.pingOutstanding = false;
    if (pong) this.answersPings = true;
  }

  private arm(ms: number): void {
    this.timer = this.o.setTimer(() => {
      this.timer = null;
      this.check();
    }, ms);
  }

  private check(): void {
    const silent = this.now() - this.lastHeard;
    if (silent < this.intervalMs) {
      this.arm(this.intervalMs - silent);
      return;
    }
    if (this.pingOutstanding && this.answersPings) {
      this.o.onDead();
      return;
    }
    this.pingOutstanding = this.o.ping();
    // the next look comes one interval after the probe
    this.lastHeard = this.now();
    this.arm(this.intervalMs);
  }
}
