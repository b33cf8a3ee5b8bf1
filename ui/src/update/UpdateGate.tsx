// The update wall in front of everything, or the update banner in the
// shell's banner slot, as `decideGate` says.
import { useState } from "react";
import { BannerSlot } from "../shell/BannerSlot";
import { APP_DISPLAY_NAME } from "../identity";
import { decideGate, percentOf } from "./gate";
import { reloadPage, updates, useUpdateView } from "./updates";
import type { UpdateState } from "./updateFlow";
import "./update.css";

function ProgressBar({ state }: { state: UpdateState }) {
  const sized = state.phase === "downloading" && state.total > 0;
  const width = sized ? `${percentOf(state.downloaded, state.total)}%` : undefined;
  return (
    <div className={sized ? "update-progress" : "update-progress indeterminate"} role="progressbar"
      aria-valuemin={0} aria-valuemax={100} aria-valuenow={sized ? percentOf(state.downloaded, state.total) : undefined}>
      <div className="update-progress-fill" style={width ? { width } : undefined} />
    </div>
  );
}

function Wall({ state, version }: { state: UpdateState; version: string | null }) {
  const flow = updates();
  let body;
  if (state.phase === "available") {
    body = (
      <>
        <p>A new version of {APP_DISPLAY_NAME} is ready. Installing takes a moment, and your notes stay right where they are — on your disk.</p>
        <div className="update-gate-actions">
          <button type="button" className="primary update-gate-cta" onClick={() => void flow.install()}>Install Update</button>
          <button type="button" className="ghost-pill lg" onClick={() => void reloadPage()}>Reload</button>
        </div>
      </>
    );
  } else if (state.phase === "downloading") {
    body = (
      <>
        <p>{state.total > 0 ? `Downloading v${state.version} — ${percentOf(state.downloaded, state.total)}%` : `Downloading v${state.version}…`}</p>
        <ProgressBar state={state} />
      </>
    );
  } else if (state.phase === "installing") {
    body = (
      <>
        <p>Installing — the app will restart itself…</p>
        <ProgressBar state={state} />
      </>
    );
  } else if (state.phase === "error") {
    body = (
      <>
        <p>
          The update to <strong>v{version}</strong> didn’t finish{state.message ? ` — ${state.message}` : ""}. Check your connection and try again.
        </p>
        <div className="update-gate-actions">
          <button type="button" className="primary update-gate-cta" onClick={() => void flow.checkThenInstall()}>Try again</button>
          <button type="button" className="ghost-pill lg" onClick={() => void reloadPage()}>Reload</button>
        </div>
      </>
    );
  }
  return (
    <div className="update-gate" role="alertdialog" aria-modal="true" aria-label="Update required">
      <div className="update-gate-card">
        {version && (
          <div className="update-gate-version">
            Version <span className="mono">{version}</span>
          </div>
        )}
        <h2>Update required</h2>
        {body}
      </div>
    </div>
  );
}

function BannerBody({ state, version }: { state: UpdateState; version: string | null }) {
  const flow = updates();
  if (state.phase === "available") {
    return (
      <>
        <span className="banner-text"><strong>v{version}</strong> is available.</span>
        <button type="button" className="primary sm" onClick={() => void flow.checkThenInstall()}>Install</button>
      </>
    );
  }
  if (state.phase === "downloading") return <span className="banner-text">Downloading v{version}…</span>;
  if (state.phase === "installing") return <span className="banner-text">Installing — the app will restart itself…</span>;
  return null;
}

function ErrorRow({ state, version, onDismiss }: { state: Extract<UpdateState, { phase: "error" }>; version: string | null; onDismiss?: () => void }) {
  const flow = updates();
  const retry = () => void (state.source === "check" ? flow.check() : flow.checkThenInstall());
  return (
    <>
      <span className="banner-text">
        {version ? <>Couldn’t install <strong>v{version}</strong></> : "Couldn’t check for updates"}
        {state.message ? ` — ${state.message}` : ""}. Your notes are on disk and unaffected.
      </span>
      <button type="button" className="primary sm" onClick={retry}>Try again</button>
      {onDismiss && <button type="button" className="ghost sm" onClick={onDismiss}>Dismiss</button>}
    </>
  );
}

export function UpdateGate() {
  const { state, latched, failures } = useUpdateView();
  const [dismissed, setDismissed] = useState<string | null>(null);
  const view = decideGate(state, latched, failures);

  if (view.kind === "wall") return <Wall state={state} version={view.version} />;

  const latchedBanner = view.kind === "banner";
  const plainError = view.kind === "error-banner" && dismissed !== view.message;
  let content = null;
  if (latchedBanner) {
    content = state.phase === "error" ? <ErrorRow state={state} version={view.version} /> : <BannerBody state={state} version={view.version} />;
  } else if (plainError && state.phase === "error") {
    content = <ErrorRow state={state} version={null} onDismiss={() => setDismissed(state.message)} />;
  }
  return (
    <BannerSlot show={content !== null} className="update-banner global-banner" role="status">
      {content}
    </BannerSlot>
  );
}
