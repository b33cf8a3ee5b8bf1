// The notes that link to the open note, under the editor.
import { useState } from "react";
import { useApp } from "../store";
import { shortLabel } from "./displayText";
import { hitLabel } from "./searchHits";
import "./search.css";

const isHtmlPath = (path: string) => /\.html?$/i.test(path);

export function BacklinksPanel() {
  const path = useApp((s) => s.openNote?.path ?? null);
  const backlinks = useApp((s) => s.backlinks);
  const [expanded, setExpanded] = useState(false);
  if (path === null || isHtmlPath(path)) return null;
  return (
    <div className={expanded ? "backlinks-panel" : "backlinks-panel collapsed"}>
      <button type="button" className="panel-header" aria-expanded={expanded} onClick={() => setExpanded((x) => !x)}>
        <span className={expanded ? "panel-chevron open" : "panel-chevron"} aria-hidden="true">
          ›
        </span>
        Backlinks {backlinks.length > 0 && <span className="count">{backlinks.length}</span>}
      </button>
      {expanded &&
        (backlinks.length === 0 ? (
          <div className="backlinks-empty">No backlinks</div>
        ) : (
          <ul className="backlinks-list">
            {backlinks.map((b, i) => (
              <li key={`${b.id}:${i}`} className="backlink" onClick={() => void useApp.getState().openNoteByPath(b.path)}>
                <div className="backlink-title">{hitLabel(b)}</div>
                {b.linkText !== "" && <div className="backlink-text">{shortLabel(b.linkText)}</div>}
              </li>
            ))}
          </ul>
        ))}
    </div>
  );
}
