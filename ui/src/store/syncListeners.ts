// The sync manager's listeners: what the store does with each report.
import type { SyncManager } from "../sync";
import type { GetState, SetState } from "./slice";
import { isAtOrUnder } from "./tabs";

// A refresh started by a report has no caller to hand its failure to.
const logged = (what: string, run: () => Promise<unknown>) => {
  run().catch((e) => console.warn(`[sync] ${what} failed`, e));
};

export function wireSyncListeners(sync: SyncManager, get: GetState, set: SetState): void {
  sync.setStatusListener((status) => get().setSyncStatus(status));
  sync.setActivityListeners({
    onPending: (pending) => get().setSyncPending(pending),
    onFlushed: () => get().markSynced(),
  });
  sync.setRegistryListener(() =>
    logged("refresh after a registry change", async () => {
      await get().refreshTree();
      await get().refreshTitles();
      await get().refreshVaultSettings();
    }),
  );
  sync.setAclListener(() => logged("locks refresh", () => get().refreshLocks()));
  sync.setInboundListeners({
    onNotePathChanged: (_docId, from, to) => get().followNoteRename(from, to),
    onNoteRemoved(docId, path, movedTo, why) {
      get().pruneTabs([path]);
      const open = get().openNote;
      if (open && isAtOrUnder(open.path, path)) {
        get().closeNote();
        set({ noteRemovedByTeammate: movedTo, noteRemovedFor: { docId, path, why: why ?? "deleted" } });
      }
    },
  });
  sync.setMemberJoinedListener((name) => {
    logged("vault refresh after a join", () => get().refreshVault());
    sync.announcePresence();
    get().celebrateMemberJoined(name);
  });
  sync.setVaultPresenceListener((vaultPresence) => set({ vaultPresence }));
  sync.setVoiceListener((voiceSpeakers) => set({ voiceSpeakers }));
  sync.setSyncProgressListener((progress) => get().setSyncProgress(progress));
  sync.setDocStateListener((patch) => get().patchDocSyncState(patch));
  sync.setRegistryMapListener((map) => get().setDocIdByPath(map));
  sync.setNoteMetaListener((noteLastEdited) => set({ noteLastEdited }));
  sync.setColorListener((colors) => get().applyVaultColors(colors));
}
