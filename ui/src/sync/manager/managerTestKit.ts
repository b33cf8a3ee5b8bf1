// A sync manager for tests and benchmarks: the vault's files and stored
// documents in a memory disk, real per-note sessions and the vault socket on
// the WebSocket the caller brings, no attachments.
import * as Y from "yjs";
import type { BridgeIo } from "../../bridge/NoteBridge";
import { sha256Text } from "../../bridge/sha256Text";
import type { ServerClient } from "../../server/ServerClient";
import { VaultScopeManager } from "../core/vaultScope";
import type { MemoryDisk } from "../registry/registryTestKit";
import { NoteSyncSession } from "../session/noteSyncSession";
import { VaultSyncClient, type VaultSocket } from "../socket/vaultSyncClient";
import type { SyncManagerDeps } from "./managerDeps";

export type WebSocketCtor = new (url: string) => WebSocket;

// The bridge's reach into the in-memory disk: files and stored documents.
export function memoryDiskIo(disk: MemoryDisk): BridgeIo {
  return {
    readFile: async (path) => {
      const text = disk.files.get(path);
      if (text === undefined) throw new Error(`could not read ${path}: No such file or directory`);
      return text;
    },
    writeFileAtomic: async (path, text) => void disk.files.set(path, text),
    sha256: sha256Text,
    persistence: {
      loadState: async (docId) => ({ snapshot: disk.docs.get(docId) ?? null, updates: [], updateCount: 0 }),
      appendUpdate: async (docId, update) => {
        const had = disk.docs.get(docId);
        disk.docs.set(docId, had ? Y.mergeUpdates([had, update]) : update);
      },
      saveSnapshot: async (docId, snapshot) => void disk.docs.set(docId, snapshot),
    },
  };
}

// A socket closed while it connects reports an error the client no longer listens for.
export const quietSockets = (WebSocketImpl: WebSocketCtor) => (url: string): VaultSocket => {
  const ws = new WebSocketImpl(url) as unknown as VaultSocket & { on(event: string, fn: () => void): void };
  ws.on("error", () => {});
  return ws;
};

export function memoryManagerDeps(api: ServerClient, disk: MemoryDisk, WebSocketImpl: WebSocketCtor): SyncManagerDeps {
  return {
    api,
    scopes: new VaultScopeManager(),
    bridgeIo: () => memoryDiskIo(disk),
    manifest: () => ({ load: async () => [], save: async () => {} }),
    newSession: (o) => new NoteSyncSession({ ...o, WebSocketPolyfill: WebSocketImpl }),
    newVaultClient: (o) => new VaultSyncClient({ ...o, socketFactory: quietSockets(WebSocketImpl) }),
    newAttachments: () => null,
  };
}
