// The search dialog: debounced full-text search over the vault index, with
// keyboard navigation over the hits.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { flushSync } from "react-dom";
import { searchNotes } from "../commands";
import { useApp } from "../store";
import { boundedSnippet } from "./displayText";
import { createAnswerOrder, hitLabel, hitsToRender, searchKeyEffect, type SearchHit } from "./searchHits";
import "./search.css";

export const SEARCH_DEBOUNCE_MS = 180;

function MagnifierIcon() {
  return (
    <svg className="search-icon" aria-hidden="true" viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round">
      <circle cx="11" cy="11" r="7" />
      <path d="M20 20l-3.5-3.5" />
    </svg>
  );
}

export function SearchModal({ onClose }: { onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<SearchHit[]>([]);
  const [active, setActive] = useState(0);
  // false from a new answer until the frame that shows its first hits is drawn
  const [settled, setSettled] = useState(true);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLUListElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const order = useRef(createAnswerOrder()).current;
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    inputRef.current?.focus();
    return () => {
      alive.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
    };
  }, []);

  useEffect(() => {
    if (settled) return;
    // a timer queued from the frame's callback runs once that frame is drawn
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setSettled(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [settled, hits]);

  useEffect(() => {
    const item = listRef.current?.querySelector<HTMLElement>(`[data-idx="${active}"]`);
    item?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const runSearch = (text: string) => {
    const seq = order.send();
    // From rest the engine draws the frame after a request one whole frame
    // interval later; asked for now, its frame clock is already running when
    // the answer lands a few milliseconds on, and the hits are drawn at its
    // next tick.
    requestAnimationFrame(() => {});
    searchNotes(text).then(
      (result) => {
        if (!alive.current || !order.accept(seq)) return;
        // committed in this task rather than one the scheduler queues behind it
        flushSync(() => {
          setHits(Array.isArray(result) ? (result as SearchHit[]) : []);
          setActive(0);
          setSettled(false);
        });
      },
      (e) => console.error("search failed", e),
    );
  };

  const onChange = (text: string) => {
    setQuery(text);
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    if (text.trim() === "") {
      setHits([]);
      setActive(0);
      return;
    }
    timer.current = setTimeout(() => {
      timer.current = null;
      runSearch(text);
    }, SEARCH_DEBOUNCE_MS);
  };

  const open = (hit: SearchHit) => {
    void useApp.getState().openNoteByPath(hit.path);
    onClose();
  };

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const effect = searchKeyEffect(e.key, active, hits.length);
    if (!effect) return;
    e.preventDefault();
    if (effect.kind === "close") onClose();
    else if (effect.kind === "move") setActive(effect.active);
    else open(hits[effect.index]);
  };

  return (
    <div className="modal-backdrop search-backdrop" onClick={onClose}>
      <div className="search-modal" role="dialog" aria-modal="true" aria-label="Search notes" onClick={(e) => e.stopPropagation()}>
        <div className="search-field">
          <MagnifierIcon />
          <input
            ref={inputRef}
            className="search-box"
            placeholder="Search notes…"
            spellCheck={false}
            value={query}
            onChange={(e) => onChange(e.target.value)}
            onKeyDown={onKeyDown}
          />
          <span className="search-esc">esc</span>
        </div>
        {query.trim() !== "" && (
          <ul className="search-results" ref={listRef}>
            {hits.length === 0 ? (
              <li className="search-none">No matches</li>
            ) : (
              hits.slice(0, hitsToRender(hits.length, active, settled)).map((hit, i) => (
                <li
                  key={`${hit.id}:${i}`}
                  className={i === active ? "search-result active" : "search-result"}
                  data-idx={i}
                  onMouseEnter={() => setActive(i)}
                  onClick={() => open(hit)}
                >
                  <div className="search-title">{hitLabel(hit)}</div>
                  {/* the core escapes the note's text and adds only <mark> */}
                  <div className="search-snippet" dangerouslySetInnerHTML={{ __html: boundedSnippet(hit.snippet) }} />
                </li>
              ))
            )}
          </ul>
        )}
      </div>
    </div>
  );
}
