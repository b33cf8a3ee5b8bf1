// The latest known state vector of every document of the vault, loaded from
// the manifest at start and saved back in batches: changes within one delay
// after the first go out as one save.
import type { Timers } from "../core/timers";
import type { StateVectorManifest } from "./stateVectorManifest";

export class StateVectorCache {
  readonly ready: Promise<void>;

  private readonly values = new Map<string, Uint8Array>();
  private readonly dirty = new Set<string>();
  private timer: unknown = null;
  private closed = false;

  constructor(
    private readonly manifest: StateVectorManifest,
    private readonly timers: Timers,
    private readonly delayMs: number,
  ) {
    this.ready = this.load();
  }

  private async load(): Promise<void> {
    try {
      const entries = await this.manifest.load();
      if (this.closed) return;
      // a value remembered while the load was on its way is newer than the stored one
      for (const e of entries) if (!this.values.has(e.docId)) this.values.set(e.docId, e.stateVector);
    } catch (e) {
      console.error("[vaultDocStore] manifest load failed", e);
    }
  }

  remember(docId: string, stateVector: Uint8Array): void {
    this.values.set(docId, stateVector);
    if (this.closed) return;
    this.dirty.add(docId);
    if (this.timer === null) {
      this.timer = this.timers.set(() => {
        this.timer = null;
        void this.flush();
      }, this.delayMs);
    }
  }

  get(docId: string): Uint8Array | null {
    return this.values.get(docId) ?? null;
  }

  ids(): string[] {
    return [...this.values.keys()];
  }

  forget(docId: string): void {
    this.values.delete(docId);
    this.dirty.delete(docId);
  }

  hasPendingSave(): boolean {
    return this.timer !== null;
  }

  // A failed save is not retried: those vectors go out again when they next change.
  async flush(): Promise<void> {
    if (this.timer !== null) {
      this.timers.clear(this.timer);
      this.timer = null;
    }
    const entries: Array<[string, Uint8Array]> = [];
    for (const id of this.dirty) {
      const v = this.values.get(id);
      if (v) entries.push([id, v]);
    }
    this.dirty.clear();
    if (entries.length === 0) return;
    try {
      await this.manifest.save(entries);
    } catch (e) {
      console.error("[vaultDocStore] manifest save failed", e);
    }
  }

  // From now on values are kept but never saved, and a late load is ignored.
  close(): void {
    this.closed = true;
  }

  clear(): void {
    this.values.clear();
    this.dirty.clear();
  }
}
