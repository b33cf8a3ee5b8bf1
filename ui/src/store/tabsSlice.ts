// The open tabs.
import type { SliceContext } from "./slice";
import { pruneTabList, remapTabList, removeTab, tabToOpenAfterClose } from "./tabs";

export interface TabActions {
  closeTab(path: string): Promise<void>;
  pruneTabs(paths: string[]): void;
  remapTabs(from: string, to: string): void;
}

export function tabsSlice({ set, get }: SliceContext): TabActions {
  return {
    async closeTab(path) {
      const { tabs, index } = removeTab(get().openTabs, path);
      if (index >= 0) set({ openTabs: tabs });
      if (get().openNote?.path !== path) return;
      const next = tabToOpenAfterClose(tabs, index);
      if (next === null) get().closeNote();
      else await get().openNoteByPath(next);
    },

    pruneTabs(paths) {
      const tabs = get().openTabs;
      const next = pruneTabList(tabs, paths);
      if (next !== tabs) set({ openTabs: next });
    },

    remapTabs(from, to) {
      const tabs = get().openTabs;
      const next = remapTabList(tabs, from, to);
      if (next !== tabs) set({ openTabs: next });
    },
  };
}
