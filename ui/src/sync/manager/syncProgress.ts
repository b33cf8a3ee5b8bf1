// The one progress the sync badge shows: what the registry, the socket's
// backfill and the push runs report, gathered into a snapshot delivered at
// most once per throttle window (phase changes at once), plus the per-document
// states the file tree shows, coalesced between deliveries.
import type { DocSyncState } from "../../store/types";
import type { ProgressPhase, ProgressSink } from "../core/progressSink";

export interface ProgressSnapshot {
  phase: ProgressPhase | string;
  done: number;
  total: number;
  failed: number;
}

export interface SyncProgressOptions {
  onProgress?: (snapshot: ProgressSnapshot | null) => void;
  onDocState?: (states: Record<string, DocSyncState | null>) => void;
  throttleMs?: number;
}

export const PROGRESS_THROTTLE_MS = 100;

export class SyncProgress implements ProgressSink {
  private current: ProgressSnapshot = { phase: "idle", done: 0, total: 0, failed: 0 };
  private undelivered = new Map<string, DocSyncState | null>();
  private dirty = false;
  private lastDelivery: number | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private disposed = false;
  private readonly throttleMs: number;

  constructor(private readonly options: SyncProgressOptions = {}) {
    this.throttleMs = options.throttleMs ?? PROGRESS_THROTTLE_MS;
  }

  snapshot(): ProgressSnapshot {
    return { ...this.current };
  }

  phase(name: ProgressPhase | string, total?: number): void {
    if (this.disposed) return;
    this.current =
      total === undefined ? { ...this.current, phase: name } : { phase: name, done: 0, total: Math.max(0, Math.floor(total)), failed: 0 };
    this.changed(true);
  }

  addTotal(n: number): void {
    if (this.disposed || n === 0) return;
    this.current.total = Math.max(0, this.current.total + n);
    this.changed(false);
  }

  item(result: "ok" | "failed"): void {
    if (this.disposed) return;
    this.current.done += 1;
    if (result === "failed") this.current.failed += 1;
    this.changed(false);
  }

  doc(docId: string, state: DocSyncState | null): void {
    if (this.disposed) return;
    // a later report before the delivery replaces the earlier one
    this.undelivered.set(docId, state);
    this.changed(false);
  }

  flush(): void {
    this.deliver();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.cancelTimer();
    this.undelivered.clear();
    this.options.onProgress?.(null);
  }

  private changed(immediate: boolean): void {
    this.dirty = true;
    // a pending delivery carries this change too
    if (this.timer !== null) return;
    const now = Date.now();
    if (immediate || this.lastDelivery === null || now - this.lastDelivery >= this.throttleMs) {
      this.deliver();
      return;
    }
    this.timer = setTimeout(() => {
      this.timer = null;
      this.deliver();
    }, this.throttleMs - (now - this.lastDelivery));
  }

  private deliver(): void {
    if (this.disposed || !this.dirty) return;
    // a delivery now makes a pending one redundant, and it would come too soon after this one
    this.cancelTimer();
    this.dirty = false;
    this.lastDelivery = Date.now();
    if (this.undelivered.size > 0) {
      const states = Object.fromEntries(this.undelivered);
      this.undelivered = new Map();
      this.options.onDocState?.(states);
    }
    this.options.onProgress?.({ ...this.current });
  }

  private cancelTimer(): void {
    if (this.timer === null) return;
    clearTimeout(this.timer);
    this.timer = null;
  }
}
