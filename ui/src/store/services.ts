// What the store asks of its neighbours: the synchronisation and its vault
// scope, the toast service, the starter-content writer and the server
// session's address. The store reaches them only through this record, so a
// test hands in fakes and the program connects the real ones as they exist.
import type { ActivityStatus } from "./types";

export type ToastTone = "success" | "neutral" | "error";

export interface DocMapping {
  docId: string;
  vaultId: string;
}

export interface SyncRegistry {
  registerNote(path: string, title: string, noteId: string | null): Promise<unknown>;
  pathForDocId(docId: string): string | null;
  getMapping(path: string): DocMapping | null;
}

export interface SyncService {
  disable(): void | Promise<void>;
  setViewing(docId: string | null): void;
  setItemColor(path: string, color: string | null): Promise<void>;
  setPresenceStatus(status: ActivityStatus): void;
  registry: SyncRegistry;
}

export interface VaultScopes {
  ensure(scope: { orgId: string | null; vaultPath: string; vaultEpoch: number }): void;
}

export interface StoreServices {
  sync: SyncService;
  scopes: VaultScopes;
  toast(text: string, tone?: ToastTone): string | number;
  dismissToast(id: string | number): void;
  writeStarterContent(epoch: number | null): Promise<string | null>;
  serverAddress(): string;
}

// Stand-ins while a neighbour is not connected: synchronisation stays off
// and knows no documents; nothing else happens.
export function offlineServices(): StoreServices {
  return {
    sync: {
      disable() {},
      setViewing() {},
      async setItemColor() {},
      setPresenceStatus() {},
      registry: {
        async registerNote() {
          return null;
        },
        pathForDocId: () => null,
        getMapping: () => null,
      },
    },
    scopes: { ensure() {} },
    toast(text, tone = "success") {
      console.info(`[toast:${tone}]`, text);
      return 0;
    },
    dismissToast() {},
    async writeStarterContent() {
      return null;
    },
    serverAddress: () => "",
  };
}
