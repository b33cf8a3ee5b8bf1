// "Currently using": the server address in use, whether somebody is signed in
// there, and how the sync stands.
import { SyncBadge } from "../presence/SyncBadge";
import { useApp } from "../store";

export function ConnectionStatusRow() {
  const serverUrl = useApp((s) => s.serverUrl);
  const authStatus = useApp((s) => s.authStatus);
  const syncStatus = useApp((s) => s.syncStatus);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const lastSyncedAt = useApp((s) => s.lastSyncedAt);
  const pending = useApp((s) => s.syncPending);
  const signedIn = authStatus === "signed-in" ? "Signed in" : authStatus === "signed-out" ? "Signed out" : "Checking…";
  return (
    <div className="connection-status-row">
      <span className="muted">Currently using</span> <code>{serverUrl}</code>
      {" · "}
      <span className="connection-auth">{signedIn}</span>{" "}
      <SyncBadge status={syncStatus} enabled={syncEnabled} lastSyncedAt={lastSyncedAt} pending={pending} />
    </div>
  );
}
