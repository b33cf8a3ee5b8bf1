// The stand-in bound until the vault synchronisation exists: sync stays off,
// no document is mapped, and every request to sync is refused with one
// sentence the screens can show.
import type { SyncManager } from "./syncManager";

export const SYNC_NOT_BUILT = "Sync with the team server isn't available in this version of Corvelle yet.";

export function notBuiltSyncManager(): SyncManager {
  const ignore = () => {};
  return {
    unavailable: SYNC_NOT_BUILT,
    registry: {
      vaultId: null,
      async registerNote() {
        return null;
      },
      pathForDocId: () => null,
      getMapping: () => null,
      getFolderId: () => null,
    },
    async enable() {
      return { ok: false, reason: SYNC_NOT_BUILT };
    },
    // Turning off what never ran, and telling it about the user, is harmless.
    disable: ignore,
    setViewing: ignore,
    // like the real one while sync is off: nothing to store on a server
    async setItemColor() {},
    retrySync: ignore,
    announcePresence: ignore,
    setPresenceStatus: ignore,
    async startBroadcast() {
      throw new Error(SYNC_NOT_BUILT);
    },
    handleRegistryChanged: ignore,
    setStatusListener: ignore,
    setActivityListeners: ignore,
    setRegistryListener: ignore,
    setAclListener: ignore,
    setInboundListeners: ignore,
    setMemberJoinedListener: ignore,
    setVaultPresenceListener: ignore,
    setVoiceListener: ignore,
    setSyncProgressListener: ignore,
    setDocStateListener: ignore,
    setRegistryMapListener: ignore,
    setNoteMetaListener: ignore,
    setColorListener: ignore,
  };
}
