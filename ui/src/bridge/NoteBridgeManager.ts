// The single holder of the bridge of the note open in the editor. Opens and
// closes run one at a time in call order; an open that a later call has
// overtaken is retired at once and never becomes current.
import { NoteBridge, type BridgeIo } from "./NoteBridge";
import { nativeBridgeIo } from "./nativeBridgeIo";

export interface CurrentNote {
  path: string;
  docId: string;
  bridge: NoteBridge;
  // the vault epoch the bridge was opened in
  epoch: number | null;
}

export interface ManagerOptions {
  io?: BridgeIo;
  // the epoch the application's IO is pinned to, read at each open
  currentVaultEpoch?: () => number | null;
}

async function retire(bridge: NoteBridge): Promise<void> {
  try {
    await bridge.flushEgest();
  } catch (e) {
    console.error("[bridge] flush on close failed", e);
  }
  bridge.destroy();
}

export class NoteBridgeManager {
  private current: CurrentNote | null = null;
  private chain: Promise<unknown> = Promise.resolve();
  private generation = 0;
  private readonly io: BridgeIo | undefined;
  private currentVaultEpoch: () => number | null;

  constructor(options: ManagerOptions = {}) {
    this.io = options.io;
    this.currentVaultEpoch = options.currentVaultEpoch ?? (() => null);
  }

  setEpochSource(source: () => number | null): void {
    this.currentVaultEpoch = source;
  }

  private enqueue<T>(step: () => Promise<T>): Promise<T> {
    const run = this.chain.then(step, step);
    this.chain = run.catch(() => undefined);
    return run;
  }

  openNote(path: string, docId: string, options: { seedFromFile?: boolean } = {}): Promise<NoteBridge> {
    const mine = ++this.generation;
    const epoch = this.currentVaultEpoch();
    const io = this.io ?? nativeBridgeIo(epoch);
    return this.enqueue(async () => {
      const cur = this.current;
      if (cur && cur.path === path && cur.docId === docId) return cur.bridge;
      if (cur) {
        this.current = null;
        await retire(cur.bridge);
      }
      const bridge = await NoteBridge.open(io, { docId, path, seedFromFile: options.seedFromFile });
      if (this.generation !== mine) {
        await retire(bridge);
        return bridge;
      }
      this.current = { path, docId, bridge, epoch };
      return bridge;
    });
  }

  closeCurrent(): Promise<void> {
    this.generation++;
    return this.enqueue(async () => {
      const cur = this.current;
      this.current = null;
      if (cur) await retire(cur.bridge);
    });
  }

  // A change reported by another vault (opened before the editor let go of
  // this note) may name the same path: it is not this note's.
  handleFileChanged(path: string): void {
    const cur = this.current;
    if (cur && cur.path === path && cur.epoch === this.currentVaultEpoch()) cur.bridge.ingest();
  }

  currentBridge(): NoteBridge | null {
    return this.current?.bridge ?? null;
  }

  currentPath(): string | null {
    return this.current?.path ?? null;
  }

  // Writes the open note's pending text now; resolves at once when nothing waits.
  async flushEgest(): Promise<void> {
    const bridge = this.current?.bridge;
    if (bridge) await bridge.flushEgest();
  }
}
