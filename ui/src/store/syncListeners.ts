// The sync manager's listeners: what the store does with each report.
import type { SyncManager } from "../sync";
import type { GetState, SetState } from "./slice";
import { isAtOrUnder } from "./tabs";
import { removedNotice } from "./removedNotice";
import type { Organization } from "./types";
import type { ToastTone } from "../components/toast";

// A refresh started by a report has no caller to hand its failure to.
const logged = (what: string, run: () => Promise<unknown>) => {
  run().catch((e) => console.warn(`[sync] ${what} failed`, e));
};

export interface NoticeServices {
  listOrganizations(): Promise<Organization[]>;
  toast(text: string, tone?: ToastTone): unknown;
}

export function wireSyncListeners(sync: SyncManager, get: GetState, set: SetState, notices?: NoticeServices): void {
  const told = new Set<string>();
  // Refused access may mean the user left the organisation: he is told so once.
  const checkRemoved = async () => {
    if (!notices) return;
    const orgId = get().session?.activeOrganizationId ?? null;
    const known = get().organizations;
    const listed = await notices.listOrganizations().catch(() => null);
    if (listed === null || get().session?.activeOrganizationId !== orgId) return;
    const text = removedNotice(orgId, known, listed, told);
    if (text) notices.toast(text, "error");
  };
  sync.setStatusListener((status) => {
    const before = get().syncStatus;
    get().setSyncStatus(status);
    if (status === "no-access" && before !== "no-access") void checkRemoved();
  });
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
