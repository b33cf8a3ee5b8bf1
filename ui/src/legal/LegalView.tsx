// The notices that ship with this installation, read from it each time the
// view is shown: the application's notice and licence and the fonts' licences.
import { useEffect, useState } from "react";
import { readLegalNotices } from "../commands";
import { APP_DISPLAY_NAME } from "../identity";
import "./legal.css";

export interface LegalNotices {
  license: string;
  notice: string;
  fontLicense: string;
}

type LegalState =
  | { phase: "loading" }
  | { phase: "failed"; message: string }
  | { phase: "loaded"; notices: LegalNotices };

// The core rejects with its message as a string; a failed call gives an Error.
export function errorText(e: unknown): string {
  if (e instanceof Error) return e.message;
  if (typeof e === "object" && e !== null && typeof (e as { message?: unknown }).message === "string")
    return (e as { message: string }).message;
  return String(e);
}

export function LegalView() {
  const [state, setState] = useState<LegalState>({ phase: "loading" });

  useEffect(() => {
    // An answer that arrives after the view has gone is dropped.
    let shown = true;
    setState({ phase: "loading" });
    readLegalNotices().then(
      (notices) => shown && setState({ phase: "loaded", notices: notices as LegalNotices }),
      (e) => shown && setState({ phase: "failed", message: errorText(e) }),
    );
    return () => {
      shown = false;
    };
  }, []);

  return (
    <div className="legal-view">
      <p className="muted">
        {APP_DISPLAY_NAME} is built on open-source software. The notices below are read from this installation
        itself, so they are exactly the ones that shipped with the version you are running.
      </p>
      {state.phase === "loading" && <p className="muted legal-loading">Loading notices…</p>}
      {state.phase === "failed" && (
        <p className="legal-error" role="alert">
          Couldn't read the bundled legal notices: {state.message}
        </p>
      )}
      {state.phase === "loaded" && (
        <div className="legal-notices">
          <LegalSection title="Attribution and notices" text={state.notices.notice} />
          <LegalSection title="Apache License 2.0" text={state.notices.license} />
          <LegalSection title="Bundled typefaces — SIL Open Font License 1.1" text={state.notices.fontLicense} />
        </div>
      )}
    </div>
  );
}

function LegalSection({ title, text }: { title: string; text: string }) {
  return (
    <section className="legal-section">
      <div className="subhead">{title}</div>
      <pre className="legal-text">{text}</pre>
    </section>
  );
}
