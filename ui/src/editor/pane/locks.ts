// Whether a lock keeps the current user from editing a note: one for the
// whole team or for the user, on the note or a folder above it. A lock for
// another member leaves the user editing.
import { capsEditing, lockLevelOfNote, lockOfNote, type LockRecord } from "../../sharing/lockLevels";
import { appServices, type AppState } from "../../store";

export function isLockedForMe(s: Pick<AppState, "locks" | "session">, path: string): boolean {
  if (!s.locks || s.locks.length === 0) return false;
  return capsEditing(lockLevelOfNote(s.locks as unknown as LockRecord[], path, appServices.sync.registry, s.session?.user.id ?? null));
}

// Who placed the lock that keeps the user from editing: "you", a teammate's
// name, or null when the record does not say.
export function lockedByName(s: Pick<AppState, "locks" | "session" | "members">, path: string): string | null {
  if (!s.locks || s.locks.length === 0) return null;
  const me = s.session?.user.id ?? null;
  const lock = lockOfNote(s.locks as unknown as LockRecord[], path, appServices.sync.registry, me);
  if (!lock?.by || !capsEditing(lock.level)) return null;
  if (lock.by === me) return "you";
  return s.members.find((m) => m.userId === lock.by)?.user.name || null;
}
