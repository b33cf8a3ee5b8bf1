// The update controls of the settings: check, the status line by phase and,
// with an update available, its notes and "Install & Restart".
import { percentOf } from "./gate";
import { updates, useUpdateView } from "./updates";
import type { UpdateState } from "./updateFlow";
import "./update.css";

export const NO_CHANNEL = "This build has no update channel, so it does not look for updates.";

export function statusLine(state: UpdateState): string | null {
  switch (state.phase) {
    case "idle":
      return null;
    case "checking":
      return "Checking for updates…";
    case "uptodate":
      return "You're on the latest version.";
    case "available":
      return "An update is available.";
    case "downloading":
      return state.total > 0
        ? `Downloading ${state.version} — ${percentOf(state.downloaded, state.total)}%`
        : `Downloading ${state.version}…`;
    case "installing":
      return `Installing ${state.version} — the app will restart…`;
    case "error":
      return `Couldn't check for updates: ${state.message}`;
    case "nochannel":
      return NO_CHANNEL;
  }
}

export function UpdateControls() {
  const { state } = useUpdateView();
  const flow = updates();
  const busy = state.phase === "checking" || state.phase === "downloading" || state.phase === "installing";
  const status = statusLine(state);
  // Nothing to check against: a plain line, no button and no error colour.
  if (state.phase === "nochannel") {
    return (
      <div className="update-actions">
        <span className="update-status" role="status" aria-live="polite">
          {status}
        </span>
      </div>
    );
  }
  return (
    <>
      <div className="update-actions">
        <button type="button" className="primary sm update-check-btn" disabled={busy} aria-busy={busy}
          onClick={() => void flow.check()}>
          {busy && <span className="btn-spinner" aria-hidden="true" />}
          Check for updates
        </button>
        <span className={state.phase === "error" ? "update-status error" : "update-status"} role="status" aria-live="polite">
          {status}
        </span>
      </div>
      {state.phase === "available" && (
        <div className="update-detail">
          <div className="subhead">Version {state.version} available</div>
          {state.notes && <div className="muted release-notes">{state.notes}</div>}
          <button type="button" className="primary sm" onClick={() => void flow.install()}>
            Install &amp; Restart
          </button>
        </div>
      )}
    </>
  );
}
