// The server address field: checks what the user typed, runs the connection
// check, explains what it found and saves the address only when the server
// answered as this application's server.
import { useEffect, useMemo, useRef, useState } from "react";
import { appVersion } from "../commands";
import { AsyncButton } from "../components";
import { APP_DISPLAY_NAME, DEFAULT_SERVER_URL, errorText } from "../server";
import { reviewServerAddress, withHttps } from "./addressReview";
import { runConnectionCheck } from "./connectionCheck";
import type { ConnectionCheckResult } from "./problems";
import { ProbeResultView } from "./ProbeResultView";
import { decideCommit, type SaveOutcome } from "./saveOutcome";
import type { ProblemTopic } from "./topics";
import "./connection.css";

export interface ServerAddressFieldProps {
  current: string;
  onCommit: (url: string) => unknown;
  variant?: "settings" | "compact";
  autoFocus?: boolean;
  onOpenGuide?: (topic: ProblemTopic) => void;
}

export function ServerAddressField({
  current,
  onCommit,
  variant = "settings",
  autoFocus,
  onOpenGuide,
}: ServerAddressFieldProps) {
  const settings = variant === "settings";
  const [text, setText] = useState(current);
  const [version, setVersion] = useState<string | null>(null);
  const [result, setResult] = useState<ConnectionCheckResult | null>(null);
  const [outcome, setOutcome] = useState<SaveOutcome | null>(null);
  const [error, setError] = useState<string | null>(null);
  const running = useRef<AbortController | null>(null);
  // the focus that selected the address; the click that gave it would
  // otherwise drop the selection for a caret
  const selectedOnFocus = useRef(false);

  useEffect(() => setText(current), [current]);
  useEffect(() => {
    let live = true;
    appVersion().then(
      (v) => live && setVersion(v),
      () => {},
    );
    return () => {
      live = false;
      running.current?.abort();
    };
  }, []);

  const review = useMemo(() => reviewServerAddress(text, current), [text, current]);

  // A new check aborts the one still running; an aborted check shows nothing.
  async function check(): Promise<ConnectionCheckResult | null> {
    if (!review.parse.ok) return null;
    running.current?.abort();
    const ctl = new AbortController();
    running.current = ctl;
    setResult(null);
    setOutcome(null);
    setError(null);
    try {
      const r = await runConnectionCheck(review.parse.value.url, { signal: ctl.signal });
      if (ctl.signal.aborted) return null;
      setResult(r);
      return r;
    } catch (e) {
      if (!ctl.signal.aborted) setError(`Couldn't run the connection check. Nothing was changed. (${errorText(e)})`);
      return null;
    }
  }

  async function save() {
    const r = await check();
    if (!r) return;
    const o = decideCommit(r, version);
    setOutcome(o);
    if (!o.commit) return;
    try {
      await onCommit(o.commit);
    } catch (e) {
      setError(errorText(e));
    }
  }

  return (
    <div className={settings ? "server-url-field" : "server-url-field compact"}>
      <label className="server-url-label">
        <span>Server address</span>
        <input
          type="url"
          value={text}
          placeholder={DEFAULT_SERVER_URL}
          spellCheck={false}
          autoFocus={autoFocus}
          aria-invalid={review.rejectMessage ? true : undefined}
          onChange={(e) => setText(e.target.value)}
          onFocus={(e) => {
            // the address already there is taken whole, so typing replaces it
            // rather than garbling it
            e.currentTarget.select();
            selectedOnFocus.current = true;
          }}
          onMouseUp={(e) => {
            if (selectedOnFocus.current) e.preventDefault();
            selectedOnFocus.current = false;
          }}
          onBlur={() => void (selectedOnFocus.current = false)}
        />
      </label>
      {settings && (
        <>
          <p className="muted server-url-hint">
            The {APP_DISPLAY_NAME} server this device syncs against — the managed service, or your own.
          </p>
          <div className="server-url-default">
            <button type="button" disabled={text.trim() === DEFAULT_SERVER_URL} onClick={() => setText(DEFAULT_SERVER_URL)}>
              Use the managed service
            </button>
            <code>{DEFAULT_SERVER_URL}</code>
          </div>
        </>
      )}
      {review.rejectMessage && (
        <p className="server-url-reject" aria-live="polite">
          {review.rejectMessage}
          {review.offerHttpsFix && (
            <button type="button" className="link-btn" onClick={() => setText(withHttps(text))}>
              Add https://
            </button>
          )}
        </p>
      )}
      {settings && review.wsUrls.length > 0 && (
        <ul className="server-url-derived">
          {review.wsUrls.map((w) => (
            <li key={w.channel}>
              <span>{w.label}</span> <code>{w.url}</code>
            </li>
          ))}
        </ul>
      )}
      <div className="server-url-actions">
        {settings && (
          <AsyncButton type="button" disabled={!review.parse.ok} onClick={check}>
            Test connection
          </AsyncButton>
        )}
        <AsyncButton type="button" className="primary" disabled={!review.canSave} onClick={save}>
          Save &amp; reconnect
        </AsyncButton>
      </div>
      {error && <p className="server-url-warning error">{error}</p>}
      {result && <ProbeResultView result={result} outcome={outcome} onOpenGuide={onOpenGuide} />}
    </div>
  );
}
