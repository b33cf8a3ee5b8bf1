// What the shell does for its keys and core events, on the application store.
import { createNote, type FileChange, type FileMove } from "../commands";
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
export function routeChangesToNeighbours(changes: readonly FileChange[], moves: readonly FileMove[] = []): boolean {
  if (changes.length === 0) return false;
  const store = useApp.getState();
  const openPath = store.openNote?.path ?? null;
  const { steps, kept, openNoteMoved } = routeFileChanges(changes, openPath, moves);
  for (const step of steps) {
    if (step.to === "attachment") shellNeighbours.handleAttachmentChanged(step.path);
    else if (step.to === "open-note-removed") store.setNoteRemoved(true);
    else {
      // the file is back: it is no longer shown as deleted
      if (step.kind === "modified" && useApp.getState().noteRemoved) store.setNoteRemoved(false);
      shellNeighbours.handleFileChanged(step.path);
    }
  }
  const followed = kept.length > 0 || moves.length > 0 ? shellNeighbours.handleLocalFilesChanged(kept, moves) : undefined;
  for (const m of moves) store.remapTabs(m.from, m.to);
  if (openPath !== null && openNoteMoved) void reopenMovedNote(openPath, openNoteMoved.path, followed);
  return true;
}

// After sync has followed the move, as the tree's own rename does, so the
// note opens under the document it already has rather than registering the
// new path as another note.
async function reopenMovedNote(from: string, to: string, followed: Promise<void> | void): Promise<void> {
  try {
    await followed;
  } catch (e) {
    console.error("[shell] following a move failed", e);
  }
  const s = useApp.getState();
  const open = s.openNote?.path;
  if (open !== from && open !== to) return; // another note was opened meanwhile
  try {
    await s.openNoteByPath(to);
  } catch (e) {
    console.error("[shell] re-opening the moved note failed", e);
  }
}

// Resolves once all three are done, failed or not.
export function refreshAfterChanges(): Promise<unknown> {
  const s = useApp.getState();
  const log = (what: string) => (e: unknown) => console.error(`[shell] ${what} refresh failed`, e);
  return Promise.all([s.refreshTree().catch(log("tree")), s.refreshTitles().catch(log("titles")), s.refreshBacklinks().catch(log("backlinks"))]);
}
