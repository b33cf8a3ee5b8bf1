// Helpers for the document store's tests: a store over an in-memory bridge IO
// whose clock also drives the store's manifest timer, server-side edits as
// Yjs updates, and a look at what the store of documents really holds.
import * as Y from "yjs";
import { memoryIo, type MemoryIo } from "../../bridge/memoryIo";
import type { StateVectorManifest } from "./stateVectorManifest";
import { VaultDocStore, type VaultDocStoreOptions } from "./vaultDocStore";

export const pathOf = (docId: string) => `notes/${docId}.md`;

export interface FakeManifest extends StateVectorManifest {
  saves: Array<Array<[string, Uint8Array]>>;
  failNextSave: boolean;
  // the next load waits for the returned function to be called with its entries
  holdLoad(): (entries: Array<{ docId: string; stateVector: Uint8Array }>) => void;
}

export function fakeManifest(initial: Array<{ docId: string; stateVector: Uint8Array }> = []): FakeManifest {
  let held: Promise<Array<{ docId: string; stateVector: Uint8Array }>> | null = null;
  const m: FakeManifest = {
    saves: [],
    failNextSave: false,
    async load() {
      return held ?? initial;
    },
    async save(entries) {
      if (m.failNextSave) {
        m.failNextSave = false;
        throw new Error("disk full");
      }
      m.saves.push(entries);
    },
    holdLoad() {
      let give!: (e: Array<{ docId: string; stateVector: Uint8Array }>) => void;
      held = new Promise((r) => (give = r));
      return give;
    },
  };
  return m;
}

export interface StoreKit {
  io: MemoryIo;
  store: VaultDocStore;
  manifest: FakeManifest;
  // callbacks and trash calls, in order
  events: string[];
  // how many times a bridge loaded a document
  loads: () => number;
}

export function storeKit(files: Record<string, string> = {}, options: Partial<VaultDocStoreOptions> = {}, manifest = fakeManifest()): StoreKit {
  const io = memoryIo(files);
  const events: string[] = [];
  let loads = 0;
  const load = io.persistence.loadState.bind(io.persistence);
  io.persistence.loadState = (docId) => {
    loads++;
    return load(docId);
  };
  const store = new VaultDocStore({
    io,
    // documents named "orphan…" have no path
    resolvePath: (docId) => (docId.startsWith("orphan") ? null : pathOf(docId)),
    onExternalMerge: (id) => events.push(`merge ${id}`),
    onConverged: (id) => events.push(`converged ${id}`),
    onTrashed: (id, path, movedTo) => events.push(`trashed ${id} ${path} → ${movedTo}`),
    async trashFile(path) {
      const text = io.files.get(path);
      if (text === undefined) throw new Error("path does not exist");
      const movedTo = `.context/trash/t/${path}`;
      io.files.delete(path);
      io.files.set(movedTo, text);
      return movedTo;
    },
    manifest,
    setTimeoutImpl: (fn, ms) => io.setTimeout!(fn, ms),
    clearTimeoutImpl: (id) => io.clearTimeout!(id),
    ...options,
  });
  return { io, store, manifest, events, loads: () => loads };
}

// A document of another client holding `text`, as the stored state of `docId`.
export function storeText(io: MemoryIo, docId: string, text: string): Y.Doc {
  const d = new Y.Doc();
  d.clientID = 7;
  d.getText("content").insert(0, text);
  io.stored.set(docId, { snapshot: null, updates: [Y.encodeStateAsUpdate(d)] });
  return d;
}

// The server's change on top of `base` (nothing when null), as an update.
export function serverEdit(base: Y.Doc | null, change: (t: Y.Text) => void): Uint8Array {
  const s = new Y.Doc();
  s.clientID = 99;
  if (base) Y.applyUpdate(s, Y.encodeStateAsUpdate(base));
  const before = Y.encodeStateVector(s);
  change(s.getText("content"));
  const update = Y.encodeStateAsUpdate(s, before);
  s.destroy();
  return update;
}

export const serverText = (text: string) => serverEdit(null, (t) => t.insert(0, text));

// What a bridge opening the document now would find.
export function storedDoc(io: MemoryIo, docId: string): Y.Doc {
  const d = new Y.Doc();
  const s = io.stored.get(docId);
  if (s?.snapshot) Y.applyUpdate(d, s.snapshot);
  for (const u of s?.updates ?? []) Y.applyUpdate(d, u);
  return d;
}

export const storedText = (io: MemoryIo, docId: string) => storedDoc(io, docId).getText("content").toString();

// A server update cut short in its delete set: Yjs takes its insertions in
// before it notices and throws.
export function malformedUpdate(text: string): Uint8Array {
  const u = serverEdit(null, (t) => {
    t.insert(0, text);
    t.delete(0, 1);
  });
  return u.slice(0, u.length - 1);
}
