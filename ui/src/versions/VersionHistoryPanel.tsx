// The version history of the open note: row 0 is the editor's own text, the
// others the server's versions in its order. Hovering or stepping onto a
// version previews it over the editor; Revert (or Enter) puts it back.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { AsyncButton, Avatar, showToast } from "../components";
import { useClock } from "../components/useClock";
import { errorText } from "../server";
import { useApp } from "../store";
import { HISTORY_BUTTON_CLASS } from "./HistoryButton";
import { authorLabel, formatBytes, listKeyStep, relativeIso, revertedToast, versionCauseLabel } from "./labels";
import { readVersion, type NoteVersion } from "./records";
import { useFingerprint, type TextSource } from "./useFingerprint";
import "./versions.css";

export const PREVIEW_CLEAR_MS = 140;
export const CLOCK_MS = 30_000;

export const EMPTY_TEXT =
  "No versions yet. One is captured automatically a few minutes after you stop editing, and always just before a revert.";
export const HINT_TEXT =
  "Hover a version to preview it here. Reverting keeps a copy of the current text first, so you can always come back.";

export interface VersionHistoryPanelProps {
  docId: string;
  // true while the panel slides out: it no longer reacts
  leaving?: boolean;
  textSource?: TextSource;
}

export function VersionHistoryPanel({ docId, leaving = false, textSource }: VersionHistoryPanelProps) {
  const records = useApp((s) => s.noteVersions);
  const previewId = useApp((s) => s.versionPreview?.versionId ?? null);
  const title = useApp((s) => s.openNote?.title ?? null);
  const previewVersion = useApp((s) => s.previewVersion);
  const clearPreview = useApp((s) => s.clearVersionPreview);
  const closePanel = useApp((s) => s.closeVersionPanel);
  const revertToVersion = useApp((s) => s.revertToVersion);
  const fingerprint = useFingerprint(docId, textSource);
  const now = useClock(CLOCK_MS);

  // what was listed stays on show while the panel slides out
  const lastListed = useRef<NoteVersion[] | null>(null);
  const listed = useMemo(() => (records ? records.map(readVersion) : null), [records]);
  if (listed) lastListed.current = listed;
  const versions = listed ?? (leaving ? lastListed.current : null);

  const panel = useRef<HTMLDivElement>(null);
  const rowRefs = useRef<Array<HTMLElement | null>>([]);
  const [active, setActive] = useState(0);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const reverting = useRef(false);

  const cancelClear = () => {
    if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    clearTimer.current = null;
  };
  const close = useCallback(() => {
    cancelClear();
    closePanel();
  }, [closePanel]);

  useEffect(() => {
    panel.current?.focus({ preventScroll: true });
    return () => {
      cancelClear();
      useApp.getState().clearVersionPreview();
    };
  }, []);

  // A press outside the panel closes it; the history button toggles it itself.
  useEffect(() => {
    if (leaving) return;
    const onPointerDown = (e: PointerEvent) => {
      const target = e.target as Node | null;
      if (!target || panel.current?.contains(target)) return;
      if (target instanceof Element && target.closest(`.${HISTORY_BUTTON_CLASS}`)) return;
      close();
    };
    document.addEventListener("pointerdown", onPointerDown, true);
    return () => document.removeEventListener("pointerdown", onPointerDown, true);
  }, [leaving, close]);

  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    rowRefs.current[active]?.scrollIntoView?.({ block: "nearest" });
  }, [active]);

  const list = versions ?? [];
  const firstSame = fingerprint === null ? -1 : list.findIndex((v) => v.sha256 !== null && v.sha256 === fingerprint);
  const activate = (row: number) => {
    cancelClear();
    setActive(row);
    if (row === 0) {
      clearPreview();
      return;
    }
    const version = list[row - 1];
    if (!version) return;
    // the version on show stays; asking again would only fetch it twice
    if (useApp.getState().versionPreview?.versionId === String(version.id)) return;
    void previewVersion(version.id);
  };
  const leaveList = () => {
    cancelClear();
    clearTimer.current = setTimeout(() => {
      clearTimer.current = null;
      clearPreview();
    }, PREVIEW_CLEAR_MS);
  };

  const revert = async (version: NoteVersion) => {
    if (reverting.current) return;
    reverting.current = true;
    cancelClear();
    clearPreview();
    try {
      await revertToVersion(version.id);
      showToast(revertedToast(version.createdAt, Date.now()), "success");
    } catch (e) {
      showToast(errorText(e), "error");
    } finally {
      reverting.current = false;
    }
  };

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (leaving) return;
    if (e.key === "Escape") {
      e.preventDefault();
      close();
      return;
    }
    if (e.key === "Enter") {
      const version = active > 0 ? list[active - 1] : undefined;
      if (!version) return;
      e.preventDefault();
      if (version.sha256 !== null && version.sha256 === fingerprint) return;
      void revert(version);
      return;
    }
    const next = listKeyStep(e.key, active, list.length + 1);
    if (next === null) return;
    e.preventDefault();
    activate(next);
  };

  const rowClass = (row: number, current: boolean) =>
    ["version-row", row === 0 ? "current-row" : "", row === active ? "active" : "", current ? "is-current" : ""]
      .filter(Boolean)
      .join(" ");

  return (
    <div
      ref={panel}
      className={leaving ? "version-panel is-leaving" : "version-panel"}
      role="dialog"
      aria-label="Version history"
      tabIndex={-1}
      onKeyDown={onKeyDown}
    >
      <div className="version-panel-head">
        <div className="version-panel-titles">
          <div className="version-eyebrow">Version history</div>
          <div className="version-note-title">{title || "This note"}</div>
        </div>
        <button type="button" className="version-close" aria-label="Close version history" title="Close (Esc)" onClick={close}>
          ✕
        </button>
      </div>
      <p className="version-hint">{HINT_TEXT}</p>
      {versions === null ? (
        <div className="version-loading">Loading…</div>
      ) : (
        <div className="version-list" role="listbox" aria-label="Versions" onPointerLeave={leaveList}>
          <div
            ref={(el) => void (rowRefs.current[0] = el)}
            className={rowClass(0, false)}
            role="option"
            aria-selected={active === 0}
            onPointerEnter={() => activate(0)}
          >
            <div className="version-row-text">
              <div className="version-when">Current</div>
              <div className="version-meta">What’s in the editor right now</div>
            </div>
          </div>
          {list.length === 0 ? (
            <div className="version-empty">{EMPTY_TEXT}</div>
          ) : (
            list.map((v, i) => {
              const row = i + 1;
              // a revert stores the text again, so several versions may hold
              // the editor's text: only the newest is marked
              const same = v.sha256 !== null && v.sha256 === fingerprint;
              const current = same && i === firstSame;
              const size = formatBytes(v.size);
              return (
                <div
                  key={String(v.id)}
                  ref={(el) => void (rowRefs.current[row] = el)}
                  className={rowClass(row, current) + (previewId === String(v.id) ? " is-previewed" : "")}
                  role="option"
                  aria-selected={active === row}
                  onPointerEnter={() => activate(row)}
                >
                  <Avatar label={v.authorName || v.authorId || "?"} />
                  <div className="version-row-text">
                    <div className="version-when">
                      {relativeIso(v.createdAt, now)}
                      {current && <span className="version-badge">Current</span>}
                    </div>
                    <div className="version-meta">
                      {`${authorLabel(v.authorName)} · ${versionCauseLabel(v.cause)}${size ? ` · ${size}` : ""}`}
                    </div>
                  </div>
                  <AsyncButton
                    className="btn version-revert"
                    disabled={same}
                    title={same ? "This is already what the note says" : "Replace the note with this version"}
                    onClick={() => revert(v)}
                  >
                    Revert
                  </AsyncButton>
                </div>
              );
            })
          )}
        </div>
      )}
    </div>
  );
}
