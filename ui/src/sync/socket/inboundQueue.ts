// The updates the vault socket received, applied to the document store in
// arrival order (a few documents at once when allowed), counted towards the
// backfill's progress, and held to a byte limit: past it the socket pauses
// the feed until the queue has caught up.

/** Where the socket's document updates go (the per-vault document store). */
export interface VaultDocSink {
  whenReady?(): Promise<unknown>;
  knownDocs(): string[];
  stateVector(docId: string): Promise<Uint8Array | null>;
  recentDocs(): string[];
  applyUpdate(docId: string, update: Uint8Array): Promise<unknown>;
  drop(docId: string): unknown;
}

export interface InboundProgress {
  done: number;
  total: number;
  queued: number;
}

interface InboundEntry {
  docId: string;
  update: Uint8Array;
  /** Arrived during the backfill, so it counts towards the progress. */
  counted: boolean;
}

export interface InboundQueueOptions {
  sink: VaultDocSink;
  maxBytes: number;
  applyConcurrency: number;
  stopped(): boolean;
  backfilling(): boolean;
  // the queue passed its byte limit: the feed pauses
  onOverflow(bytes: number): void;
  // ... and has drained since: the feed may resume
  onCaughtUp(): void;
  onProgress(done: number, total: number): void;
  // an update the sink could not apply: the server must send it again
  onMissed?(docId: string): void;
  onIdle(): void;
}

export class InboundQueue {
  private queue: InboundEntry[] = [];
  private bytes = 0;
  private draining = false;
  private total = 0;
  private done = 0;
  private backpressured = false;
  private wakeDrain: (() => void) | null = null;

  constructor(private readonly o: InboundQueueOptions) {}

  progress(): InboundProgress {
    return { done: this.done, total: this.total, queued: this.queue.length };
  }

  idle(): boolean {
    return this.queue.length === 0 && !this.draining;
  }

  // the client stopped: what waits is dropped
  clear(): void {
    this.queue = [];
    this.bytes = 0;
    this.backpressured = false;
  }

  enqueue(docId: string, update: Uint8Array): void {
    if (this.o.stopped()) return;
    const counted = this.o.backfilling();
    this.queue.push({ docId, update, counted });
    this.bytes += update.byteLength;
    if (counted) this.total += 1;
    if (!this.backpressured && this.bytes > this.o.maxBytes) {
      this.backpressured = true;
      this.o.onOverflow(this.bytes);
    }
    this.wakeDrain?.();
    this.startDrain();
  }

  private startDrain(): void {
    if (this.draining) return;
    this.draining = true;
    this.drain().then(
      () => this.drainEnded(),
      (error: unknown) => {
        console.error("[vault-sync] inbound drain failed", error);
        this.drainEnded();
      },
    );
  }

  // One update at a time, in arrival order across all documents.
  private async drain(): Promise<void> {
    if (this.o.applyConcurrency > 1) await this.drainWindow();
    while (!this.o.stopped() && this.queue.length > 0) {
      const entry = this.queue.shift()!;
      this.bytes = Math.max(0, this.bytes - entry.update.byteLength);
      await this.applyEntry(entry);
    }
    if (this.backpressured && !this.o.stopped()) {
      this.backpressured = false;
      this.o.onCaughtUp();
    }
  }

  // Still in arrival order, but up to `applyConcurrency` updates at once, each
  // of another document: an update whose document is still being applied
  // waits for it, and the ones behind it wait too.
  private async drainWindow(): Promise<void> {
    const inFlight = new Map<string, Promise<void>>();
    while (!this.o.stopped() && (this.queue.length > 0 || inFlight.size > 0)) {
      const head = this.queue[0];
      if (head === undefined || inFlight.size >= this.o.applyConcurrency || inFlight.has(head.docId)) {
        // an apply ending, or a frame arriving, lets the next one start
        const arrived = new Promise<void>((resolve) => (this.wakeDrain = resolve));
        await Promise.race([...inFlight.values(), arrived]);
        this.wakeDrain = null;
        continue;
      }
      const entry = this.queue.shift()!;
      this.bytes = Math.max(0, this.bytes - entry.update.byteLength);
      inFlight.set(entry.docId, this.applyEntry(entry).finally(() => inFlight.delete(entry.docId)));
    }
    // a stop lets the updates under way finish before the drain ends
    if (inFlight.size > 0) await Promise.all(inFlight.values());
  }

  private async applyEntry(entry: InboundEntry): Promise<void> {
    try {
      await this.o.sink.applyUpdate(entry.docId, entry.update);
    } catch (error) {
      console.error("[vault-sync] applyUpdate failed for " + entry.docId, error);
      this.o.onMissed?.(entry.docId);
    }
    if (entry.counted) {
      this.done += 1;
      this.o.onProgress(this.done, this.total);
    }
  }

  private drainEnded(): void {
    this.draining = false;
    if (!this.o.stopped() && this.queue.length > 0) this.startDrain();
    else this.signalIdleWhenDue();
  }

  signalIdleWhenDue(): void {
    if (!this.o.stopped() && !this.o.backfilling() && this.queue.length === 0 && !this.draining) this.o.onIdle();
  }
}
