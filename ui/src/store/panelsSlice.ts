// The synced vault's panels: its frozen root, locks, note versions and
// checkpoints. All of them need the server id of the synced vault.
import { isRootFrozen, type ResourceType } from "../server";
import type { AccountContext } from "./accountContext";
import type { ServerRecord } from "./types";

export interface PanelActions {
  refreshVaultSettings(): Promise<void>;
  setRootFrozen(value: boolean): Promise<void>;
  refreshLocks(): Promise<void>;
  createLock(resourceType: ResourceType, resourceId: string, userId?: string | null): Promise<void>;
  removeLock(shareId: string): Promise<void>;
  openVersionPanel(docId: string): Promise<void>;
  closeVersionPanel(): void;
  previewVersion(versionId: string | number): Promise<void>;
  clearVersionPreview(): void;
  revertToVersion(versionId: string | number): Promise<void>;
  refreshCheckpoints(): Promise<void>;
  createCheckpoint(label?: string | null): Promise<void>;
  deleteCheckpoint(id: string): Promise<void>;
  revertVaultToCheckpoint(id: string): Promise<unknown>;
}

export const NOT_SYNCED_YET = "This vault isn't synced yet.";
export const CHECKPOINTS_NEED_SYNC = "Turn on sync for this vault to use checkpoints.";
export const NO_NOTE_OPEN = "No note is open.";

// Version ids are numbers on the server; they travel as text in the paths.
const versionNumber = (id: string | number) => id as number;

export function panelsSlice({ set, get, services, epoch, isCurrentEpoch }: AccountContext): PanelActions {
  const registry = () => services.sync.registry;
  // the synced vault's server id, or null while sync is off
  const syncedVaultId = () => (get().syncEnabled ? registry().vaultId : null);
  const checkpointVault = () => {
    const id = syncedVaultId();
    if (!id) throw new Error(CHECKPOINTS_NEED_SYNC);
    return id;
  };

  return {
    async refreshVaultSettings() {
      const vaultId = syncedVaultId();
      if (!vaultId) {
        set({ rootFrozen: false });
        return;
      }
      const noted = epoch();
      try {
        const vaults = await services.api.listVaults();
        if (!isCurrentEpoch(noted) || registry().vaultId !== vaultId) return;
        const record = vaults.find((v) => v.id === vaultId);
        set({ rootFrozen: record ? isRootFrozen(record) : false });
      } catch {
        if (isCurrentEpoch(noted)) set({ rootFrozen: false });
      }
    },

    async setRootFrozen(value) {
      const vaultId = registry().vaultId;
      if (!vaultId) throw new Error(NOT_SYNCED_YET);
      const answer = await services.api.updateVaultSettings(vaultId, { rootFrozen: value });
      set({ rootFrozen: isRootFrozen(answer) });
    },

    async refreshLocks() {
      const vaultId = syncedVaultId();
      if (!vaultId) {
        set({ locks: [], denies: [] });
        return;
      }
      const noted = epoch();
      try {
        const records = (await services.api.listVaultLocks(vaultId)) as ServerRecord[];
        if (!isCurrentEpoch(noted) || registry().vaultId !== vaultId) return;
        set({
          locks: records.filter((r) => r.permission === "locked"),
          denies: records.filter((r) => r.permission === "denied"),
        });
      } catch (e) {
        console.warn("[locks] refresh failed", e);
        if (isCurrentEpoch(noted)) set({ locks: [], denies: [] });
      }
    },

    async createLock(resourceType, resourceId, userId) {
      await services.api.createShare(
        userId
          ? { resourceType, resourceId, permission: "locked", principalType: "user", principalId: userId }
          : { resourceType, resourceId, permission: "locked", principalType: "org" },
      );
      await get().refreshLocks();
    },

    async removeLock(shareId) {
      await services.api.revokeShare(shareId);
      await get().refreshLocks();
    },

    async openVersionPanel(docId) {
      set({ versionPanelDocId: docId, noteVersions: null, versionPreview: null });
      if (!get().syncEnabled) {
        set({ noteVersions: [] });
        return;
      }
      const stillShown = () => get().versionPanelDocId === docId;
      try {
        const versions = await services.api.listNoteVersions(docId);
        if (stillShown()) set({ noteVersions: versions });
      } catch (e) {
        console.warn("[versions] list failed", e);
        if (stillShown()) set({ noteVersions: [] });
      }
    },

    closeVersionPanel: () => set({ versionPanelDocId: null, noteVersions: null, versionPreview: null }),

    async previewVersion(versionId) {
      const docId = get().versionPanelDocId;
      if (!docId) return;
      try {
        const version = await services.api.getNoteVersion(docId, versionNumber(versionId));
        if (get().versionPanelDocId === docId) set({ versionPreview: { versionId: String(versionId), content: version.content } });
      } catch (e) {
        console.warn("[versions] preview failed", e);
        if (get().versionPreview?.versionId === String(versionId)) set({ versionPreview: null });
      }
    },

    clearVersionPreview: () => set({ versionPreview: null }),

    async revertToVersion(versionId) {
      const docId = get().versionPanelDocId;
      if (!docId) throw new Error(NO_NOTE_OPEN);
      set({ versionPreview: null });
      await services.api.revertNoteToVersion(docId, versionNumber(versionId));
      try {
        const versions = await services.api.listNoteVersions(docId);
        if (get().versionPanelDocId === docId) set({ noteVersions: versions });
      } catch (e) {
        console.warn("[versions] refresh after revert failed", e);
      }
    },

    async refreshCheckpoints() {
      const vaultId = syncedVaultId();
      if (!vaultId) {
        set({ checkpoints: null });
        return;
      }
      try {
        const checkpoints = await services.api.listCheckpoints(vaultId);
        if (registry().vaultId === vaultId) set({ checkpoints });
      } catch (e) {
        console.warn("[checkpoints] refresh failed", e);
        if (registry().vaultId === vaultId) set({ checkpoints: [] });
      }
    },

    async createCheckpoint(label) {
      const vaultId = checkpointVault();
      const trimmed = label?.trim();
      await services.api.createCheckpoint(vaultId, trimmed ? trimmed : undefined);
      await get().refreshCheckpoints();
    },

    async deleteCheckpoint(id) {
      await services.api.deleteCheckpoint(checkpointVault(), id);
      await get().refreshCheckpoints();
    },

    async revertVaultToCheckpoint(id) {
      const answer = await services.api.revertToCheckpoint(checkpointVault(), id);
      await get().refreshCheckpoints();
      services.sync.handleRegistryChanged();
      return answer;
    },
  };
}
