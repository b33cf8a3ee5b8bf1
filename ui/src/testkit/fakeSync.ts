// A recording sync manager for store tests: `enable` answers from
// `enableWith` (default: ok, not seeded) or stays pending when that is
// null; every listener the store sets is kept, so a test can report as the
// sync manager would (`fake.listeners.status("synced")`).
import type { EnableOutcome, EnableRequest, SyncManager } from "../sync";
import type { Session } from "../store/types";
import { deferred, type Deferred } from "./deferred";

export interface FakeSyncManager extends SyncManager {
  registry: SyncManager["registry"] & { vaultId: string | null };
  unavailable: string | null;
  disabled: number;
  viewing: Array<string | null>;
  enabled: Array<{ session: Session; vault: EnableRequest }>;
  enableWith: EnableOutcome | null;
  pendingEnables: Array<Deferred<EnableOutcome>>;
  presence: string[];
  announced: number;
  registryChanged: number;
  broadcasts: Array<Deferred<{ stop(): Promise<void> }>>;
  // documents the registry maps: docId → path
  docPaths: Map<string, string>;
  listeners: Record<string, (...args: unknown[]) => unknown>;
}

export function fakeSyncManager(): FakeSyncManager {
  const listeners: Record<string, (...args: unknown[]) => unknown> = {};
  const keep = (name: string) => (listener: unknown) => {
    listeners[name] = listener as (...args: unknown[]) => unknown;
  };
  const fake: FakeSyncManager = {
    unavailable: null,
    disabled: 0,
    viewing: [],
    enabled: [],
    enableWith: { ok: true, seeded: false },
    pendingEnables: [],
    presence: [],
    announced: 0,
    registryChanged: 0,
    broadcasts: [],
    docPaths: new Map(),
    listeners,
    registry: {
      vaultId: null,
      async registerNote() {
        return null;
      },
      pathForDocId: (docId) => fake.docPaths.get(docId) ?? null,
      getMapping(path) {
        for (const [docId, p] of fake.docPaths) if (p === path) return { docId, vaultId: fake.registry.vaultId ?? "vault-1" };
        return null;
      },
      getFolderId: () => null,
    },
    async enable(session, vault) {
      fake.enabled.push({ session, vault });
      if (fake.enableWith) return fake.enableWith;
      const d = deferred<EnableOutcome>();
      fake.pendingEnables.push(d);
      return d.promise;
    },
    disable() {
      fake.disabled++;
    },
    setViewing(docId) {
      fake.viewing.push(docId);
    },
    async setItemColor() {},
    retrySync() {},
    announcePresence() {
      fake.announced++;
    },
    setPresenceStatus(status) {
      fake.presence.push(status);
    },
    startBroadcast() {
      const d = deferred<{ stop(): Promise<void> }>();
      fake.broadcasts.push(d);
      return d.promise;
    },
    handleRegistryChanged() {
      fake.registryChanged++;
    },
    setStatusListener: keep("status"),
    setActivityListeners: keep("activity"),
    setRegistryListener: keep("registry"),
    setAclListener: keep("acl"),
    setInboundListeners: keep("inbound"),
    setMemberJoinedListener: keep("memberJoined"),
    setVaultPresenceListener: keep("vaultPresence"),
    setVoiceListener: keep("voice"),
    setSyncProgressListener: keep("progress"),
    setDocStateListener: keep("docState"),
    setRegistryMapListener: keep("registryMap"),
    setNoteMetaListener: keep("noteMeta"),
    setColorListener: keep("color"),
  };
  return fake;
}
