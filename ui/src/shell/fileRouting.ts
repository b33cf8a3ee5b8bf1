// Where the entries of one "files-changed" list go: attachments to the
// attachment synchronisation, the open note to its bridge (or to the
// note-removed banner, or to its new path when it was moved), everything
// else to the vault synchronisation.
import type { FileChange, FileMove } from "../commands";

export type RoutedStep =
  | { to: "attachment"; path: string }
  | { to: "open-note-removed" }
  | { to: "open-note-changed"; path: string; kind: FileChange["kind"] };

// The open note was moved (itself, or a folder above it): it re-opens at
// `path` once sync has followed the move.
export interface OpenNoteMoved {
  path: string;
}

export interface RoutedChanges {
  steps: RoutedStep[];
  kept: FileChange[];
  openNoteMoved?: OpenNoteMoved;
}

const isAttachmentPath = (path: string) => path === "attachments" || path.startsWith("attachments/");

function movedOpenNote(moves: readonly FileMove[], openNotePath: string | null): OpenNoteMoved | undefined {
  if (openNotePath === null) return undefined;
  let path = openNotePath;
  // in order: a later move may carry the note on again
  for (const m of moves) {
    if (path === m.from) path = m.to;
    else if (m.isDir && path.startsWith(m.from + "/")) path = m.to + path.slice(m.from.length);
  }
  return path === openNotePath ? undefined : { path };
}

export function routeFileChanges(changes: readonly FileChange[], openNotePath: string | null, moves: readonly FileMove[] = []): RoutedChanges {
  const steps: RoutedStep[] = [];
  const kept: FileChange[] = [];
  const openNoteMoved = movedOpenNote(moves, openNotePath);
  for (const change of changes) {
    if (isAttachmentPath(change.path)) steps.push({ to: "attachment", path: change.path });
    else if (openNotePath !== null && change.path === openNotePath) {
      // moved, not deleted: no banner
      if (change.kind === "removed" && openNoteMoved) continue;
      steps.push(change.kind === "removed" ? { to: "open-note-removed" } : { to: "open-note-changed", path: change.path, kind: change.kind });
    } else kept.push(change);
  }
  return openNoteMoved ? { steps, kept, openNoteMoved } : { steps, kept };
}

export const REFRESH_DEBOUNCE_MS = 120;

// One pending refresh, restarted by every call, and one at a time: changes
// that come while a refresh runs are taken by one more refresh after it,
// no sooner than the last one took. A refresh reads the whole vault's titles
// and tree, so while a large vault's first sync writes note after note, the
// refreshes neither pile up nor take more than about half of the page's time.
export function debounced(run: () => void | Promise<unknown>, ms: number, now: () => number = () => performance.now()) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  let running = false;
  let again = false;
  let cancelled = false;
  // no refresh starts before the last one's end plus its length
  let earliest = -Infinity;
  const arm = () => {
    if (timer !== null) clearTimeout(timer);
    timer = setTimeout(
      () => {
        timer = null;
        void start();
      },
      Math.max(ms, earliest - now()),
    );
  };
  const start = async () => {
    running = true;
    const began = now();
    try {
      await run();
    } catch {
      // the refresh reports its own failures
    } finally {
      running = false;
    }
    const ended = now();
    earliest = ended + (ended - began);
    if (again && !cancelled) {
      again = false;
      arm();
    }
  };
  return {
    schedule() {
      if (cancelled) return;
      if (running) again = true;
      else arm();
    },
    cancel() {
      cancelled = true;
      again = false;
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
