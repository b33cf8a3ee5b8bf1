// The vault settings' Versioning tab: the vault's checkpoints, creating and
// deleting them, and going back to one after a confirmation.
import { useEffect, useMemo, useState, type FormEvent } from "react";
import { AsyncButton, showToast } from "../components";
import { errorText } from "../server";
import { useApp } from "../store";
import type { VaultPanelProps } from "../vaultSettings/vaultPanels";
import { checkpointTitle, noteCountLabel, relativeIso, vaultRevertedToast } from "./labels";
import { readCheckpoint, readRevertResult, type Checkpoint } from "./records";
import { useClock } from "../components/useClock";
import "./versions.css";

export const INTRO_TEXT =
  "A checkpoint captures every note in this vault — content and folder structure. One is taken automatically each day the vault changes; the vault keeps its 5 most recent. Reverting rolls every member's vault back and broadcasts live.";

export function emptyCheckpointsText(canManage: boolean): string {
  return `No checkpoints yet. One is captured automatically within a day of the vault changing${canManage ? ", or create one above" : ""}.`;
}

function RevertModal({
  checkpoint,
  now,
  onCancel,
  onConfirm,
  error,
}: {
  checkpoint: Checkpoint;
  now: number;
  error: string | null;
  onCancel(): void;
  onConfirm(): Promise<void>;
}) {
  return (
    <div className="modal-backdrop" onClick={onCancel}>
      <div
        className="modal revert-modal"
        role="dialog"
        aria-modal="true"
        aria-labelledby="revert-modal-title"
        onClick={(e) => e.stopPropagation()}
      >
        <header className="modal-header">
          <h2 id="revert-modal-title">Revert the entire vault?</h2>
        </header>
        <p>
          Every note goes back to <strong>{checkpointTitle(checkpoint.label, checkpoint.kind, checkpoint.createdAt, now)}</strong>{" "}
          ({relativeIso(checkpoint.createdAt, now)}) — content, names and folders — for every member, live. Notes created
          since then are moved to trash. Attachments are not reverted. A checkpoint of the current state is taken first,
          so this can be undone.
        </p>
        {error !== null && (
          <div className="versioning-error" role="alert">
            {error}
          </div>
        )}
        <div className="modal-actions">
          <button type="button" className="btn" onClick={onCancel}>
            Cancel
          </button>
          <AsyncButton className="btn primary danger" onClick={onConfirm}>
            Revert vault
          </AsyncButton>
        </div>
      </div>
    </div>
  );
}

export function VersioningTab({ canManage }: VaultPanelProps) {
  const records = useApp((s) => s.checkpoints);
  const now = useClock(30_000);
  const [label, setLabel] = useState("");
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Checkpoint | null>(null);
  const checkpoints = useMemo(() => (records ? records.map(readCheckpoint) : null), [records]);

  useEffect(() => {
    void useApp.getState().refreshCheckpoints();
  }, []);

  const create = async (e?: FormEvent) => {
    e?.preventDefault();
    setError(null);
    try {
      await useApp.getState().createCheckpoint(label);
      setLabel("");
    } catch (err) {
      setError(errorText(err));
    }
  };

  const remove = async (id: string) => {
    setError(null);
    try {
      await useApp.getState().deleteCheckpoint(id);
    } catch (err) {
      setError(errorText(err));
    }
  };

  const revert = async (checkpoint: Checkpoint) => {
    setError(null);
    try {
      const result = readRevertResult(await useApp.getState().revertVaultToCheckpoint(checkpoint.id));
      setConfirming(null);
      const toast = vaultRevertedToast(result);
      showToast(toast.text, toast.tone);
    } catch (err) {
      // the confirmation stays open, with the reason beside the list
      setError(errorText(err));
    }
  };

  return (
    <div className="versioning-tab">
      <p>{INTRO_TEXT}</p>
      {canManage && (
        <form className="versioning-create" aria-label="Create checkpoint" onSubmit={(e) => void create(e)}>
          <span className="versioning-create-label">Create checkpoint</span>
          <input
            type="text"
            aria-label="Checkpoint label"
            placeholder="Label (optional) — e.g. Before the big reorg"
            value={label}
            onChange={(e) => setLabel(e.target.value)}
          />
          <AsyncButton type="button" className="btn primary" onClick={() => create()}>
            Create
          </AsyncButton>
        </form>
      )}
      <h3 className="settings-subtitle">Checkpoints</h3>
      {error !== null && (
        <div className="versioning-error" role="alert">
          {error}
        </div>
      )}
      {checkpoints === null ? (
        <div className="version-loading">Loading…</div>
      ) : checkpoints.length === 0 ? (
        <p className="muted">{emptyCheckpointsText(canManage)}</p>
      ) : (
        <div className="checkpoint-list">
          {checkpoints.map((c) => (
            <div key={c.id} className="checkpoint-row">
              <div className="checkpoint-text">
                <div className="checkpoint-title">{checkpointTitle(c.label, c.kind, c.createdAt, now)}</div>
                <div className="checkpoint-meta">
                  {`${relativeIso(c.createdAt, now)} · ${noteCountLabel(c.noteCount)}${c.createdByName ? ` · by ${c.createdByName}` : ""}`}
                </div>
              </div>
              {canManage && (
                <>
                  <button type="button" className="btn" onClick={() => setConfirming(c)}>
                    Revert
                  </button>
                  <AsyncButton className="btn danger" onClick={() => remove(c.id)}>
                    Delete
                  </AsyncButton>
                </>
              )}
            </div>
          ))}
        </div>
      )}
      {!canManage && <p className="muted">Only a vault owner or admin can revert to a checkpoint.</p>}
      {confirming && (
        <RevertModal checkpoint={confirming} now={now} onCancel={() => setConfirming(null)} onConfirm={() => revert(confirming)} error={error} />
      )}
    </div>
  );
}
