// What a tab that needs sync shows while the vault does not sync.
export interface SyncGateProps {
  label: string;
  onGoToSync(): void;
}

export function SyncGate({ label, onGoToSync }: SyncGateProps) {
  return (
    <div className="sync-gate">
      <h3>{label} unlocks with sync</h3>
      <p>Turn on sync for this vault to invite people, set sharing and permissions, and connect AI clients.</p>
      <button type="button" className="primary sm" onClick={onGoToSync}>
        Turn on sync &amp; sharing →
      </button>
    </div>
  );
}
