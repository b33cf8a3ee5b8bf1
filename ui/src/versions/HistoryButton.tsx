// The header's version-history toggle for the open note's document.
import { useApp } from "../store";

export const HISTORY_BUTTON_CLASS = "history-btn";

export function HistoryButton({ docId }: { docId: string }) {
  const open = useApp((s) => s.versionPanelDocId === docId);
  const openPanel = useApp((s) => s.openVersionPanel);
  const closePanel = useApp((s) => s.closeVersionPanel);
  return (
    <button
      type="button"
      className={open ? `icon-btn ${HISTORY_BUTTON_CLASS} active` : `icon-btn ${HISTORY_BUTTON_CLASS}`}
      title="Version history"
      aria-label="Version history"
      aria-pressed={open}
      onClick={() => (open ? closePanel() : void openPanel(docId))}
    >
      <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.7" aria-hidden="true">
        <path d="M3 12a9 9 0 1 0 3-6.7L3 8" />
        <path d="M3 3v5h5M12 7v5l3 2" />
      </svg>
    </button>
  );
}
