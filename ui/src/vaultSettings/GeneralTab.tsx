// General for a local vault: what turning on sync would do and the button
// that does it (or asks for a sign-in first), then the folder on disk. A
// synced vault's General is the team screens' body (the page picks it).
import { useState, type FormEvent } from "react";
import { useApp } from "../store";
import type { VaultPanelProps } from "./vaultTabs";

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export function FolderOnDisk() {
  const path = useApp((s) => s.vault?.path ?? null);
  return (
    <div className="menu-row folder-on-disk">
      <span className="menu-row-label">Folder on disk</span>
      <span className="mono" title={path ?? undefined}>
        {path ?? "—"}
      </span>
    </div>
  );
}

export function GeneralTab({ onRequestSignIn }: VaultPanelProps) {
  const signedIn = useApp((s) => s.authStatus === "signed-in" && s.session !== null);
  const hasActiveOrg = useApp((s) => !!s.session?.activeOrganizationId);
  const vaultName = useApp((s) => s.vault?.name ?? "");
  const [name, setName] = useState(vaultName);
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (e?: FormEvent) => {
    e?.preventDefault();
    if (!signedIn) {
      onRequestSignIn();
      return;
    }
    if (running) return;
    setRunning(true);
    setError(null);
    try {
      await useApp.getState().turnOnSyncForCurrentVault(name.trim() || undefined);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setRunning(false);
    }
  };

  return (
    <div className="general-tab">
      <p>
        {hasActiveOrg
          ? "You're viewing a local folder. Turn on sync to keep this vault on your account and across devices."
          : "This vault lives only on this computer. Turn on sync to reach it from other devices — or invite people to it."}
      </p>
      <form className="sync-box" onSubmit={(e) => void submit(e)}>
        <h3>Turn on sync &amp; sharing</h3>
        <p>
          Keeps the notes and folders already here — nothing to re-import. Enables live collaboration and lets you invite
          people. Private by default; you choose what to share.
        </p>
        <div className="sync-box-row">
          <input
            type="text"
            className="sync-name-input"
            aria-label="Vault name"
            placeholder="Vault name"
            value={name}
            onChange={(e) => setName(e.target.value)}
          />
          <button type="submit" className="primary sm" disabled={running}>
            {running ? "…" : signedIn ? "Turn on sync" : "Sign in to turn on"}
          </button>
        </div>
        {!signedIn && <p className="settings-hint">You'll need to sign in first — this button will prompt you.</p>}
        {error && <p className="auth-error">{error}</p>}
      </form>
      <FolderOnDisk />
    </div>
  );
}
