// A bridge IO held in memory with a hand-driven clock, for tests of the
// bridge and of its users.
import type { BridgeIo, StoredState } from "./NoteBridge";
import { createHash } from "node:crypto";

interface Timer {
  id: number;
  at: number;
  fn: () => void;
}

export interface MemoryIo extends BridgeIo {
  files: Map<string, string>;
  stored: Map<string, { snapshot: Uint8Array | null; updates: Uint8Array[] }>;
  writes: Array<{ path: string; text: string }>;
  appends: number;
  snapshots: number;
  errors: Array<{ context: string; error: unknown }>;
  // holds the next write until the returned function is called
  holdNextWrite(): () => void;
  holdNextLoad(): () => void;
  advance(ms: number): Promise<void>;
  pendingTimers(): number;
}

export const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise<void>((r) => setTimeout(r, 0));
};

export function memoryIo(files: Record<string, string> = {}): MemoryIo {
  let now = 0;
  let nextId = 1;
  let timers: Timer[] = [];
  let heldWrite: Promise<void> | null = null;
  let heldLoad: Promise<void> | null = null;
  const io: MemoryIo = {
    files: new Map(Object.entries(files)),
    stored: new Map(),
    writes: [],
    appends: 0,
    snapshots: 0,
    errors: [],
    async readFile(path) {
      const text = io.files.get(path);
      if (text === undefined) throw new Error(`could not read ${path}: No such file or directory (os error 2)`);
      return text;
    },
    async writeFileAtomic(path, text) {
      const hold = heldWrite;
      heldWrite = null;
      if (hold) await hold;
      io.files.set(path, text);
      io.writes.push({ path, text });
    },
    // The same digest as the app's, computed at once: the web crypto's answer
    // comes from a worker thread, which a loaded machine can hold back past
    // the clock's settle step.
    sha256: (text) => createHash("sha256").update(text, "utf8").digest("hex"),
    persistence: {
      async loadState(docId): Promise<StoredState> {
        const hold = heldLoad;
        heldLoad = null;
        if (hold) await hold;
        const s = io.stored.get(docId);
        return { snapshot: s?.snapshot ?? null, updates: [...(s?.updates ?? [])], updateCount: s?.updates.length ?? 0 };
      },
      async appendUpdate(docId, update) {
        io.appends++;
        const s = io.stored.get(docId) ?? { snapshot: null, updates: [] };
        s.updates.push(update);
        io.stored.set(docId, s);
      },
      async saveSnapshot(docId, snapshot) {
        io.snapshots++;
        io.stored.set(docId, { snapshot, updates: [] });
      },
    },
    onError(error, context) {
      io.errors.push({ context, error });
    },
    setTimeout(fn, ms) {
      const t = { id: nextId++, at: now + ms, fn };
      timers.push(t);
      return t.id;
    },
    now: () => now,
    clearTimeout(id) {
      timers = timers.filter((t) => t.id !== id);
    },
    holdNextWrite() {
      let release!: () => void;
      heldWrite = new Promise<void>((r) => (release = r));
      return release;
    },
    holdNextLoad() {
      let release!: () => void;
      heldLoad = new Promise<void>((r) => (release = r));
      return release;
    },
    async advance(ms) {
      const end = now + ms;
      await settle();
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const due = timers[0];
        if (!due || due.at > end) break;
        timers.shift();
        now = due.at;
        due.fn();
        await settle();
      }
      now = end;
    },
    pendingTimers: () => timers.length,
  };
  return io;
}
