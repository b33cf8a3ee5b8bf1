// The strip of open files above the editor.
import { useEffect, useMemo, useRef } from "react";
import { useApp } from "../store";
import "./sidebar.css";
import { shownTabs, tabLabel } from "./vaultLine";

export function TabStrip() {
  const tabs = useApp((s) => s.openTabs);
  const openNote = useApp((s) => s.openNote);
  const opening = useApp((s) => s.openingNotePath);
  const titles = useApp((s) => s.titles);
  const titleMap = useMemo(() => new Map(titles.map((t) => [t.path, t.title] as const)), [titles]);
  const active = openNote?.path ?? null;
  const strip = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!active) return;
    const el = strip.current?.querySelector<HTMLElement>(".tab.active");
    el?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [active]);

  const shown = shownTabs(tabs, active);
  if (shown.length === 0) return null;
  const { openNoteByPath, closeTab } = useApp.getState();
  return (
    <div ref={strip} className="tab-strip" role="tablist" aria-label="Open files">
      {shown.map((path) => {
        const label = tabLabel(path, titleMap, openNote);
        const isActive = path === active;
        const cls = ["tab", isActive ? "active" : "", !isActive && opening === path ? "opening" : ""].filter(Boolean).join(" ");
        return (
          // The label button is the tab: a tab holding two buttons nests
          // controls, and a close button beside it in the list is no tab. The
          // close button is for the pointer; Delete closes the focused tab.
          <div
            key={path}
            className={cls}
            role="presentation"
            title={path}
            onMouseDown={(e) => {
              if (e.button === 1) e.preventDefault();
            }}
            onAuxClick={(e) => {
              if (e.button === 1) void useApp.getState().closeTab(path);
            }}
          >
            <button
              type="button"
              className="tab-label"
              role="tab"
              aria-selected={isActive}
              tabIndex={isActive ? 0 : -1}
              onClick={() => {
                if (!isActive) void openNoteByPath(path);
              }}
              onKeyDown={(e) => {
                if (e.key === "Delete") void closeTab(path);
              }}
            >
              {label}
            </button>
            <button
              type="button"
              className="tab-close"
              title="Close tab"
              aria-label={`Close ${label}`}
              aria-hidden="true"
              tabIndex={-1}
              onClick={(e) => {
                e.stopPropagation();
                void closeTab(path);
              }}
            >
              ×
            </button>
          </div>
        );
      })}
    </div>
  );
}
