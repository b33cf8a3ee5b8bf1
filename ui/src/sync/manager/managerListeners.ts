// The listeners the store sets on the manager once, each a no-op until set,
// and the reports the vault socket passes straight on to them.
import type { DocSyncState, NoteLastEdit, PresenceEntry, SyncProgress as ProgressSnapshot } from "../../store/types";
import type { ActivityListeners, InboundListeners } from "../syncManager";

export class ManagerListeners {
  protected onStatus: (status: string) => void = () => {};
  protected activityListeners: ActivityListeners = { onPending() {}, onFlushed() {} };
  protected onRegistry: () => void = () => {};
  protected onAcl: () => void = () => {};
  protected inbound: InboundListeners = { onNotePathChanged() {}, onNoteRemoved() {} };
  protected onMemberJoined: (name: string) => void = () => {};
  protected onVaultPresence: (presence: PresenceEntry[]) => void = () => {};
  protected onProgress: (progress: ProgressSnapshot | null) => void = () => {};
  protected onDocState: (patch: Record<string, DocSyncState | null> | null) => void = () => {};
  protected onNoteMeta: (meta: Record<string, NoteLastEdit>) => void = () => {};
  protected onColors: (colors: Record<string, string>) => void = () => {};

  setStatusListener(listener: (status: string) => void): void {
    this.onStatus = listener;
  }
  setActivityListeners(listeners: ActivityListeners): void {
    this.activityListeners = listeners;
  }
  setRegistryListener(listener: () => void): void {
    this.onRegistry = listener;
  }
  setAclListener(listener: () => void): void {
    this.onAcl = listener;
  }
  setInboundListeners(listeners: InboundListeners): void {
    this.inbound = listeners;
  }
  setMemberJoinedListener(listener: (name: string) => void): void {
    this.onMemberJoined = listener;
  }
  setVaultPresenceListener(listener: (presence: PresenceEntry[]) => void): void {
    this.onVaultPresence = listener;
  }
  setSyncProgressListener(listener: (progress: ProgressSnapshot | null) => void): void {
    this.onProgress = listener;
  }
  setDocStateListener(listener: (patch: Record<string, DocSyncState | null> | null) => void): void {
    this.onDocState = listener;
  }
  setColorListener(listener: (colors: Record<string, string>) => void): void {
    this.onColors = listener;
  }

  aclChanged(): void {
    this.onAcl();
  }
  memberJoined(name: string): void {
    this.onMemberJoined(name);
  }
  peerPresence(presence: PresenceEntry[]): void {
    this.onVaultPresence(presence);
  }
}
