// General for a synced vault: that it syncs, its sync state and server, the
// root freeze, and the folder on disk.
import { shellNeighbours } from "../shell/neighbours";
import { shellSlots } from "../shell/slots";
import { useApp } from "../store";
import { FreezeRootSection } from "./FreezeRootSection";
import { FolderOnDisk } from "./GeneralTab";
import type { VaultPanelProps } from "./vaultPanels";

function SyncRow() {
  const status = useApp((s) => s.syncStatus);
  const enabled = useApp((s) => s.syncEnabled);
  const lastSyncedAt = useApp((s) => s.lastSyncedAt);
  const pending = useApp((s) => s.syncPending);
  const progress = useApp((s) => s.syncProgress);
  const noteOpen = useApp((s) => s.openNote !== null);
  const Badge = shellSlots.SyncBadge;
  return (
    <div className="menu-row sync-row">
      <span className="menu-row-label">Sync</span>
      {Badge ? (
        <Badge
          status={status}
          enabled={enabled}
          lastSyncedAt={lastSyncedAt}
          pending={pending}
          progress={progress}
          noteOpen={noteOpen}
          onRetry={enabled ? () => shellNeighbours.retrySync() : undefined}
        />
      ) : (
        <span className="sync-status-text">{status}</span>
      )}
    </div>
  );
}

export function SyncedGeneralTab({ canManage }: VaultPanelProps) {
  const serverUrl = useApp((s) => s.serverUrl);
  return (
    <div className="general-tab synced">
      <p>This vault syncs to your team. Its notes stay as plain files on disk and live-sync to everyone with access.</p>
      <SyncRow />
      <div className="menu-row server-row">
        <span className="menu-row-label">Server</span>
        <span className="mono">{serverUrl}</span>
      </div>
      <FreezeRootSection canManage={canManage} />
      <FolderOnDisk />
    </div>
  );
}
