// What the application store asks of the vault synchronisation: one object
// that turns a vault's sync with the team server on and off, tells it what
// the user views, and reports back through listeners the store sets once.
import type { ActivityStatus, DocSyncState, NoteLastEdit, PresenceEntry, Session, SyncProgress } from "../store/types";

export interface DocMapping {
  docId: string;
  vaultId: string;
}

export interface SyncRegistry {
  // the synced vault's server id, or null while sync is off
  readonly vaultId: string | null;
  registerNote(path: string, title: string, noteId: string | null): Promise<unknown>;
  pathForDocId(docId: string): string | null;
  getMapping(path: string): DocMapping | null;
  getFolderId(path: string): string | null;
}

export interface EnableRequest {
  orgId: string;
  name: string;
  path: string;
  epoch: number;
  seedIfEmpty: boolean;
}

export type EnableOutcome = { ok: true; seeded: boolean } | { ok: false; reason?: string };

export interface BroadcastHandle {
  stop(): Promise<void>;
}

export interface ActivityListeners {
  onPending(pending: boolean): void;
  onFlushed(): void;
}

export interface InboundListeners {
  onNotePathChanged(docId: string, from: string, to: string): void;
  // why: deleted on the server, or the user's access to it removed
  onNoteRemoved(docId: string, path: string, movedTo: string, why?: "deleted" | "revoked"): void;
}

export interface SyncManager {
  // Why sync cannot run at all in this build, or null when it can.
  readonly unavailable: string | null;
  readonly registry: SyncRegistry;

  enable(session: Session, vault: EnableRequest): Promise<EnableOutcome>;
  disable(): void | Promise<void>;
  setViewing(docId: string | null): void;
  setItemColor(path: string, color: string | null): Promise<void>;
  retrySync(): void;
  announcePresence(): void;
  setPresenceStatus(status: ActivityStatus): void;
  startBroadcast(): Promise<BroadcastHandle>;
  handleRegistryChanged(): void;

  setStatusListener(listener: (status: string) => void): void;
  setActivityListeners(listeners: ActivityListeners): void;
  setRegistryListener(listener: () => void): void;
  setAclListener(listener: () => void): void;
  setInboundListeners(listeners: InboundListeners): void;
  setMemberJoinedListener(listener: (name: string) => void): void;
  setVaultPresenceListener(listener: (presence: PresenceEntry[]) => void): void;
  setVoiceListener(listener: (speakers: Array<Record<string, unknown>>) => void): void;
  setSyncProgressListener(listener: (progress: SyncProgress | null) => void): void;
  setDocStateListener(listener: (patch: Record<string, DocSyncState | null> | null) => void): void;
  setRegistryMapListener(listener: (map: Record<string, string>) => void): void;
  setNoteMetaListener(listener: (meta: Record<string, NoteLastEdit>) => void): void;
  setColorListener(listener: (colors: Record<string, string>) => void): void;
}
