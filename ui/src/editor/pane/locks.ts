// Whether a lock keeps the current user from editing a note: one for the
// whole team or for the user, on the note or a folder above it. A lock for
// another member leaves the user editing.
import { capsEditing, lockLevelOfNote, type LockRecord } from "../../sharing/lockLevels";
import { appServices, type AppState } from "../../store";

export function isLockedForMe(s: Pick<AppState, "locks" | "session">, path: string): boolean {
  if (!s.locks || s.locks.length === 0) return false;
  return capsEditing(lockLevelOfNote(s.locks as unknown as LockRecord[], path, appServices.sync.registry, s.session?.user.id ?? null));
}
