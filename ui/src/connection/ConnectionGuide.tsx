// The connection guide: a modal help dialog opened at a path or at the
// problem topic a failed check names.
import { useEffect, useRef, useState } from "react";
import { copyText } from "../components";
import "../components/modalBackdrop.css";
import { GUIDE_FOOTER, GUIDE_PATH_PAGES, PROBLEM_SECTIONS, type GuideSnippetData } from "./guideContent";
import { topicToPage, type GuidePage } from "./topics";
import "./connection.css";

export function GuideSnippet({ snippet }: { snippet: GuideSnippetData }) {
  const [copied, setCopied] = useState(false);
  return (
    <figure className="guide-snippet" data-language={snippet.language}>
      <pre>
        <code>{snippet.code}</code>
      </pre>
      <figcaption>
        {snippet.caption && <span className="guide-snippet-caption">{snippet.caption}</span>}
        <button type="button" className="link-btn" onClick={async () => setCopied((await copyText(snippet.code)) || copied)}>
          {copied ? "Copied" : "Copy"}
        </button>
      </figcaption>
    </figure>
  );
}

export interface ConnectionGuideProps {
  initialTopic?: string | null;
  onClose: () => void;
}

export function ConnectionGuide({ initialTopic, onClose }: ConnectionGuideProps) {
  const [page, setPage] = useState<GuidePage>(topicToPage(initialTopic));
  const dialog = useRef<HTMLDivElement>(null);

  useEffect(() => {
    dialog.current?.focus();
    if (topicToPage(initialTopic) !== "trouble" || !initialTopic) return;
    const sections = Array.from(dialog.current?.querySelectorAll<HTMLElement>("section[id]") ?? []);
    const section = sections.find((s) => s.id === initialTopic);
    section?.scrollIntoView?.({ block: "center" });
    // Only the topic it was opened at.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const path = GUIDE_PATH_PAGES.find((p) => p.id === page);
  return (
    <div className="modal-backdrop" onClick={onClose}>
      <div
        ref={dialog}
        className="modal connection-guide"
        role="dialog"
        aria-modal="true"
        aria-label="Connection guide"
        tabIndex={-1}
        onClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          if (e.key !== "Escape") return;
          // The page beneath must not close too.
          e.stopPropagation();
          e.nativeEvent.stopImmediatePropagation();
          onClose();
        }}
      >
        <header className="modal-header">
          <h2>Connecting to a server</h2>
          <button type="button" className="icon-btn" aria-label="Close" onClick={onClose}>
            ✕
          </button>
        </header>
        <div className="segmented" role="tablist">
          {GUIDE_PATH_PAGES.map((p) => (
            <button
              key={p.id}
              type="button"
              role="tab"
              aria-selected={page === p.id}
              className={page === p.id ? "active" : undefined}
              onClick={() => setPage(p.id)}
            >
              {p.label}
            </button>
          ))}
          <button
            type="button"
            role="tab"
            aria-selected={page === "trouble"}
            className={page === "trouble" ? "active" : undefined}
            onClick={() => setPage("trouble")}
          >
            Something went wrong
          </button>
        </div>
        <div className="guide-page">
          {path ? (
            <>
              <p>{path.intro}</p>
              <ol className="guide-steps">
                {path.steps.map((step, i) => (
                  <li key={i}>
                    <p>{step.text}</p>
                    {step.snippet && <GuideSnippet snippet={step.snippet} />}
                  </li>
                ))}
              </ol>
            </>
          ) : (
            PROBLEM_SECTIONS.map((s) => (
              <section key={s.id} id={s.id} className="guide-problem">
                <h3>{s.symptom}</h3>
                <p>{s.cause}</p>
                <p>{s.check}</p>
                {s.snippet && <GuideSnippet snippet={s.snippet} />}
              </section>
            ))
          )}
          <p className="muted guide-footer">{GUIDE_FOOTER}</p>
        </div>
      </div>
    </div>
  );
}
