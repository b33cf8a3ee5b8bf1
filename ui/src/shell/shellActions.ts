// What the shell does for its keys and core events, on the application store.
import { createNote, type FileChange } from "../commands";
import { showToast } from "../components";
import { useApp } from "../store";
import { routeFileChanges } from "./fileRouting";
import { shellNeighbours } from "./neighbours";

export const FROZEN_ROOT_TEXT = "This vault's root is frozen — create this inside a folder instead.";

// Replaceable so tests can see a reload without leaving the page.
export const page = { reload: () => globalThis.location.reload(), now: () => Date.now() };

export async function createNoteAtTop(): Promise<void> {
  if (useApp.getState().rootFrozen) {
    showToast(FROZEN_ROOT_TEXT, "error");
    return;
  }
  try {
    const path = await createNote("", `Untitled ${page.now()}`);
    const s = useApp.getState();
    await s.refreshTree();
    await s.refreshTitles();
    await useApp.getState().openNoteByPath(path);
  } catch (e) {
    console.error("[shell] new note failed", e);
  }
}

export async function flushOpenNote(): Promise<void> {
  try {
    await shellNeighbours.flushEgest();
  } catch (e) {
    console.error("[shell] flush failed", e);
  }
}

// The page reloads whatever the flush did.
export async function reloadAfterFlush(): Promise<void> {
  try {
    await shellNeighbours.flushEgest();
  } catch (e) {
    console.error("flush before reload failed", e);
  }
  page.reload();
}

// Routes one "files-changed" list; returns whether a refresh is due.
export function routeChangesToNeighbours(changes: readonly FileChange[]): boolean {
  if (changes.length === 0) return false;
  const store = useApp.getState();
  const { steps, kept } = routeFileChanges(changes, store.openNote?.path ?? null);
  for (const step of steps) {
    if (step.to === "attachment") shellNeighbours.handleAttachmentChanged(step.path);
    else if (step.to === "open-note-removed") store.setNoteRemoved(true);
    else {
      // the file is back: it is no longer shown as deleted
      if (step.kind === "modified" && useApp.getState().noteRemoved) store.setNoteRemoved(false);
      shellNeighbours.handleFileChanged(step.path);
    }
  }
  if (kept.length > 0) shellNeighbours.handleLocalFilesChanged(kept);
  return true;
}

export function refreshAfterChanges(): void {
  const s = useApp.getState();
  const log = (what: string) => (e: unknown) => console.error(`[shell] ${what} refresh failed`, e);
  void s.refreshTree().catch(log("tree"));
  void s.refreshTitles().catch(log("titles"));
  void s.refreshBacklinks().catch(log("backlinks"));
}
