// What the tree's actions use of their neighbours: the store, the sync
// registry, toasts and the console. The program wires the real ones; tests
// hand in fakes.
import { appServices, useApp, type AppState } from "../store";
import type { DocMapping } from "../sync";

export type Tone = "success" | "neutral" | "error";

// The registry as the tree uses it; the writers are absent until sync exists.
export interface TreeRegistry {
  getMapping(path: string): DocMapping | null;
  getFolderId(path: string): string | null;
  registerNote(path: string, title: string, noteId: string | null): Promise<unknown>;
  registerFolder?(path: string, name: string): Promise<unknown>;
  renamePath?(from: string, to: string): Promise<unknown>;
  deletePath?(path: string): Promise<unknown>;
}

export type TreeStore = Pick<
  AppState,
  | "tree"
  | "vault"
  | "openNote"
  | "rootFrozen"
  | "itemOrder"
  | "syncEnabled"
  | "titles"
  | "refreshTree"
  | "refreshTitles"
  | "openNoteByPath"
  | "closeNote"
  | "pruneTabs"
  | "remapTabs"
  | "setItemOrder"
>;

export interface TreeContext {
  store(): TreeStore;
  registry(): TreeRegistry;
  toast(text: string, tone?: Tone): void;
  log(message: string, error?: unknown): void;
}

export const appTreeContext: TreeContext = {
  store: () => useApp.getState(),
  registry: () => appServices.sync.registry as TreeRegistry,
  toast: (text, tone) => void appServices.toast(text, tone),
  log: (message, error) => console.error(message, error),
};

export const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));
