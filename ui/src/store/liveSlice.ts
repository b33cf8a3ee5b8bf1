// What the synchronisation reports into the store, the push-to-talk
// broadcast and the "joined" celebration.
import type { BroadcastHandle } from "../sync";
import type { AccountContext } from "./accountContext";
import type { DocSyncState, SyncProgress } from "./types";

export interface LiveActions {
  setSyncStatus(status: string): void;
  setSyncPending(pending: boolean): void;
  markSynced(): void;
  setSyncProgress(progress: SyncProgress | null): void;
  patchDocSyncState(patch: Record<string, DocSyncState | null> | null): void;
  setDocIdByPath(map: Record<string, string>): void;
  startBroadcast(): Promise<void>;
  stopBroadcast(): Promise<void>;
  clearVoiceError(): void;
  celebrateMemberJoined(name: string): void;
  dismissMemberJoined(): void;
}

export const CELEBRATION_MS = 6000;
export const MIC_BLOCKED_TEXT = "Microphone access is blocked. Enable it in your system settings.";
export const MIC_FAILED_TEXT = "Couldn't open the microphone.";

const micRefused = (e: unknown) =>
  !!e && typeof e === "object" && (e as { name?: unknown }).name === "MicPermissionError" && (e as { denied?: unknown }).denied === true;

export function liveSlice({ set, get, services, live }: AccountContext): LiveActions {
  return {
    setSyncStatus(status) {
      if (status === "synced") set({ syncStatus: status, lastSyncedAt: Date.now() });
      else set({ syncStatus: status, syncPending: false });
    },
    setSyncPending: (syncPending) => set({ syncPending }),
    markSynced: () => set({ lastSyncedAt: Date.now(), syncPending: false }),
    setSyncProgress: (syncProgress) => set({ syncProgress }),

    // A null patch forgets every document's state; a null value one entry.
    patchDocSyncState(patch) {
      if (patch === null) {
        set({ docSyncState: {} });
        return;
      }
      const next = { ...get().docSyncState };
      for (const [docId, state] of Object.entries(patch)) {
        if (state === null) delete next[docId];
        else next[docId] = state;
      }
      set({ docSyncState: next });
    },
    setDocIdByPath: (docIdByPath) => set({ docIdByPath }),

    // Each press is numbered, and so is each release: a start that resolves
    // after its press was released or replaced stops its own handle, and no
    // handle is ever overwritten, so no microphone is left open unseen.
    async startBroadcast() {
      if (get().broadcasting || live.broadcast) return;
      const press = ++live.presses;
      set({ broadcasting: true, voiceError: null });
      let handle: BroadcastHandle;
      try {
        handle = await services.sync.startBroadcast();
      } catch (e) {
        if (press === live.presses) set({ broadcasting: false });
        set({ voiceError: micRefused(e) ? MIC_BLOCKED_TEXT : MIC_FAILED_TEXT });
        return;
      }
      if (press !== live.presses || !get().broadcasting || live.broadcast) {
        await handle.stop().catch(() => {});
        return;
      }
      live.broadcast = handle;
    },

    async stopBroadcast() {
      live.presses += 1;
      const handle = live.broadcast;
      live.broadcast = null;
      set({ broadcasting: false });
      try {
        await handle?.stop();
      } catch {
        // the broadcast is over either way
      }
    },

    clearVoiceError: () => set({ voiceError: null }),

    celebrateMemberJoined(name) {
      set({ memberJoined: { name: name.trim() || "A new teammate", at: Date.now() } });
      if (get().mentionSound) services.playChime();
      if (live.celebration) clearTimeout(live.celebration);
      live.celebration = setTimeout(() => {
        live.celebration = null;
        set({ memberJoined: null });
      }, CELEBRATION_MS);
    },

    dismissMemberJoined() {
      if (live.celebration) clearTimeout(live.celebration);
      live.celebration = null;
      set({ memberJoined: null });
    },
  };
}
