// The open note: opening, closing, its backlinks and what happens to it on disk.
import { getBacklinks, getNoteMeta } from "../commands";
import { isNoteKindPath } from "../sync";
import type { SliceContext } from "./slice";
import { isAtOrUnder, renamedPath, withTab } from "./tabs";
import type { Backlink, NoteMeta } from "./types";

export interface NoteActions {
  openNoteByPath(path: string): Promise<void>;
  openWelcomeIfPresent(): Promise<void>;
  refreshBacklinks(): Promise<void>;
  setNoteRemoved(removed: boolean): void;
  followNoteRename(from: string, to: string): void;
  closeNote(): void;
}

const WELCOME = "Welcome.md";

export function noteTitle(meta: NoteMeta | null, path: string): string {
  return meta?.title || path.split("/").pop() || path;
}

export function noteSlice({ set, get, services, epoch, isCurrentEpoch }: SliceContext): NoteActions {
  return {
    async openNoteByPath(path) {
      const noted = epoch();
      set({ openingNotePath: path });
      try {
        const meta = (await getNoteMeta(path)) as NoteMeta | null;
        if (!isCurrentEpoch(noted)) return;
        const title = noteTitle(meta, path);
        const id = meta?.id ?? null;
        if (get().syncEnabled && isNoteKindPath(path)) {
          try {
            await services.sync.registry.registerNote(path, title, id);
          } catch (e) {
            console.warn("[sync] registerNote failed", e);
          }
          if (!isCurrentEpoch(noted)) return;
        }
        set((s) => ({ openNote: { path, id, title }, noteRemoved: false, openTabs: withTab(s.openTabs, path) }));
        services.sync.setViewing(id === null ? null : (services.sync.registry.getMapping(path)?.docId ?? id));
        await get().refreshBacklinks();
      } finally {
        if (get().openingNotePath === path) set({ openingNotePath: null });
      }
    },

    async openWelcomeIfPresent() {
      const { openNote, titles } = get();
      if (openNote === null && titles.some((t) => t.path === WELCOME)) await get().openNoteByPath(WELCOME);
    },

    async refreshBacklinks() {
      const id = get().openNote?.id;
      if (!id) {
        set({ backlinks: [] });
        return;
      }
      const noted = epoch();
      let backlinks: Backlink[];
      try {
        backlinks = (await getBacklinks(id)) as Backlink[];
      } catch {
        backlinks = [];
      }
      // a late answer for another vault or another note shows nothing wrong
      if (isCurrentEpoch(noted) && get().openNote?.id === id) set({ backlinks });
    },

    setNoteRemoved(removed) {
      set({ noteRemoved: removed });
    },

    followNoteRename(from, to) {
      get().remapTabs(from, to);
      const openNote = get().openNote;
      if (openNote && isAtOrUnder(openNote.path, from)) {
        set({ openNote: { ...openNote, path: renamedPath(openNote.path, from, to) }, noteRemoved: false });
      }
    },

    closeNote() {
      services.sync.setViewing(null);
      set({ openNote: null, backlinks: [], noteRemoved: false, noteRemovedByTeammate: null, noteRemovedFor: null });
    },
  };
}
