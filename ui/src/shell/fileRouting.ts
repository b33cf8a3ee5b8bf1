// Where the entries of one "files-changed" list go: attachments to the
// attachment synchronisation, the open note to its bridge (or to the
// note-removed banner), everything else to the vault synchronisation.
import type { FileChange } from "../commands";

export type RoutedStep =
  | { to: "attachment"; path: string }
  | { to: "open-note-removed" }
  | { to: "open-note-changed"; path: string; kind: FileChange["kind"] };

export interface RoutedChanges {
  steps: RoutedStep[];
  kept: FileChange[];
}

const isAttachmentPath = (path: string) => path === "attachments" || path.startsWith("attachments/");

export function routeFileChanges(changes: readonly FileChange[], openNotePath: string | null): RoutedChanges {
  const steps: RoutedStep[] = [];
  const kept: FileChange[] = [];
  for (const change of changes) {
    if (isAttachmentPath(change.path)) steps.push({ to: "attachment", path: change.path });
    else if (openNotePath !== null && change.path === openNotePath) {
      steps.push(change.kind === "removed" ? { to: "open-note-removed" } : { to: "open-note-changed", path: change.path, kind: change.kind });
    } else kept.push(change);
  }
  return { steps, kept };
}

export const REFRESH_DEBOUNCE_MS = 120;

// One pending refresh, restarted by every call.
export function debounced(run: () => void, ms: number) {
  let timer: ReturnType<typeof setTimeout> | null = null;
  return {
    schedule() {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => {
        timer = null;
        run();
      }, ms);
    },
    cancel() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
    },
  };
}
