// "What's new" after the update took: shown once, in the shell of an open
// vault; closing it removes the stash.
import { useEffect, useRef, useState } from "react";
import { burstConfetti } from "../components";
import { APP_DISPLAY_NAME } from "../identity";
import { releaseNoteLines } from "./releaseNotes";
import { updates } from "./updates";
import type { WhatsNewContent } from "./updateFlow";
import "./update.css";

const FIRST_LINE_MS = 120;
const NEXT_LINE_MS = 70;

export function WhatsNew() {
  const [content, setContent] = useState<WhatsNewContent | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const cta = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    let shown = true;
    updates()
      .whatsNew()
      .then((c) => shown && c && setContent(c), (e) => console.warn("[update] what's new unavailable", e));
    return () => {
      shown = false;
    };
  }, []);

  useEffect(() => {
    if (!content) return;
    cta.current?.focus();
    const stop = canvas.current ? burstConfetti(canvas.current) : undefined;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    window.addEventListener("keydown", onKey);
    return () => {
      stop?.();
      window.removeEventListener("keydown", onKey);
    };
  }, [content]);

  if (!content) return null;
  function close() {
    updates().dismissWhatsNew();
    setContent(null);
  }
  // The notes come unsigned from the network: they are only ever text here.
  const lines = releaseNoteLines(content.notes);
  return (
    <div className="modal-backdrop whats-new-backdrop" onClick={close}>
      <canvas ref={canvas} className="celebrate-confetti" aria-hidden="true" />
      <div className="modal whats-new" role="dialog" aria-modal="true" aria-label="What's new" onClick={(e) => e.stopPropagation()}>
        <div className="whats-new-hero">
          <div className="whats-new-glyph" aria-hidden="true">✦</div>
          <h2 className="whats-new-title">What’s New</h2>
          <div className="whats-new-version">v{content.version}</div>
          <p className="whats-new-sub">{APP_DISPLAY_NAME} just updated itself — here’s what changed.</p>
        </div>
        {lines.length > 0 && (
          <ul className="whats-new-notes">
            {lines.map((line, i) => (
              <li key={i} style={{ animationDelay: `${FIRST_LINE_MS + NEXT_LINE_MS * i}ms` }}>
                <span className="whats-new-check" aria-hidden="true">✓</span>
                {line}
              </li>
            ))}
          </ul>
        )}
        <button ref={cta} type="button" className="primary whats-new-cta" onClick={close}>
          Nice — let’s go
        </button>
      </div>
    </div>
  );
}
