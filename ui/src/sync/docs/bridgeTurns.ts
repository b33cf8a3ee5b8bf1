// Every document has at most one bridge at a time: a bridge is opened only
// once the document's previous bridge has flushed and gone, and once every
// store closed ahead of this one is done, since their bridges may still write.
import { NoteBridge, type BridgeIo } from "../../bridge/NoteBridge";

const ignore = () => {};

// closings of stores still under way, across all stores
const closings = new Set<Promise<void>>();

export class BridgeTurns {
  // documents whose last bridge is still flushing before it is destroyed
  private readonly retiring = new Map<string, Promise<void>>();
  private closing: Promise<void> | null = null;

  constructor(private readonly io: BridgeIo) {}

  async open(docId: string, path: string, seedFromFile: boolean): Promise<NoteBridge> {
    const earlier = [...closings].filter((r) => r !== this.closing);
    if (earlier.length > 0) await Promise.all(earlier);
    for (let r = this.retiring.get(docId); r; r = this.retiring.get(docId)) await r;
    return NoteBridge.open(this.io, { docId, path, seedFromFile });
  }

  // Flushes the bridge's pending writes, then destroys it.
  retire(docId: string, bridge: NoteBridge): Promise<void> {
    const run = (async () => {
      try {
        await bridge.flushEgest();
      } catch (e) {
        console.error("[vaultDocStore] flush on retire failed", e);
      }
      bridge.destroy();
    })();
    const prev = this.retiring.get(docId);
    const all = prev ? Promise.all([prev, run]).then(ignore) : run;
    this.retiring.set(docId, all);
    void all.then(() => {
      if (this.retiring.get(docId) === all) this.retiring.delete(docId);
    });
    return run;
  }

  retired(docId: string): Promise<void> | undefined {
    return this.retiring.get(docId);
  }

  allRetiring(): Array<Promise<void>> {
    return [...this.retiring.values()];
  }

  // Marks the store closed; later stores open no bridge before `run` ends.
  close(run: Promise<void>): void {
    this.closing = run;
    closings.add(run);
    void run.then(() => closings.delete(run));
  }
}
