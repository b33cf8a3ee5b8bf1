// The application's bridge IO: the note and collaborative-document commands,
// each pinned to one vault epoch (null for no pin).
import { appendYjsUpdate, loadYjsState, readNote, saveYjsSnapshot, writeNote } from "../commands";
import { numbersToBytes } from "../commands/bytes";
import type { BridgeIo, StoredState } from "./NoteBridge";
import { sha256Text } from "./sha256Text";

export function toStoredState(raw: unknown): StoredState {
  const r = (raw ?? {}) as { snapshot?: unknown; updates?: unknown; updateCount?: unknown };
  const updates = Array.isArray(r.updates) ? r.updates.map((u) => numbersToBytes(u)) : [];
  return {
    snapshot: r.snapshot == null ? null : numbersToBytes(r.snapshot),
    updates,
    updateCount: typeof r.updateCount === "number" ? r.updateCount : updates.length,
  };
}

export function nativeBridgeIo(epoch: number | null): BridgeIo {
  return {
    readFile: (path) => readNote(path, epoch),
    writeFileAtomic: (path, text) => writeNote(path, text, epoch),
    sha256: sha256Text,
    persistence: {
      loadState: async (docId) => toStoredState(await loadYjsState(docId, epoch)),
      appendUpdate: (docId, update) => appendYjsUpdate(docId, update, epoch),
      saveSnapshot: (docId, snapshot, vector) => saveYjsSnapshot(docId, snapshot, vector, epoch),
    },
  };
}
