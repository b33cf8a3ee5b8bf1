// Asks for the local folder of a remote vault when the store could not find
// or open one by itself.
import { useState } from "react";
import { useApp } from "../store";
import { accountAction } from "./storeActions";

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function VaultFolderPrompt() {
  const pending = useApp((s) => s.pendingVaultFolder);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  if (!pending) return null;

  const run = (name: "chooseVaultFolder" | "startEmptyVault" | "cancelVaultFolder") => async () => {
    setBusy(true);
    setError(null);
    try {
      await accountAction(name)();
    } catch (e) {
      setError(messageOf(e));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="modal-backdrop vault-folder-backdrop">
      <div className="modal vault-folder-prompt" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <button type="button" className="icon-btn wf-close" aria-label="Close" disabled={busy} onClick={run("cancelVaultFolder")}>
          ✕
        </button>
        <div className="wf-badge" aria-hidden="true">
          <svg viewBox="0 0 24 24" width="22" height="22" fill="none" stroke="currentColor" strokeWidth="1.6">
            <path d="M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />
          </svg>
        </div>
        <h2 className="wf-title">
          Set up <strong>{pending.orgName}</strong>
        </h2>
        {pending.reason ? (
          <p className="wf-notice" role="alert">
            {pending.reason.text}
            {pending.reason.path && (
              <>
                {" "}
                <code>{pending.reason.path}</code>
              </>
            )}
          </p>
        ) : (
          <p className="wf-desc">
            Choose the local folder this vault syncs to. Each vault keeps its own folder — separate from your other vaults.
          </p>
        )}
        <div className="wf-buttons">
          <button type="button" className="wf-btn wf-btn-primary" disabled={busy} onClick={run("chooseVaultFolder")}>
            Open a folder…
          </button>
          <button type="button" className="wf-btn wf-btn-ghost" disabled={busy} onClick={run("startEmptyVault")}>
            Start with an empty folder
          </button>
        </div>
        {error && <p className="error">{error}</p>}
      </div>
    </div>
  );
}
