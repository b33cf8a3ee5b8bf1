// The header of the vault layout: the open note's title, the sync status and
// the header buttons. The whole bar moves the window.
import { keyLabel } from "../components/keyLabel";
import { useApp } from "../store";
import { isFileView } from "./fileView";
import { shellNeighbours } from "./neighbours";
import { shellSlots } from "./slots";

export interface HeaderProps {
  docId: string | null;
  onToggleSearch: () => void;
  onOpenGraph: () => void;
}

// The sync status is shown while a note (other than a file view) is open or
// a synchronisation is under way.
export function showsSyncStatus(noteOpen: boolean, progress: { phase: string } | null): boolean {
  return noteOpen || (progress !== null && progress.phase !== "idle");
}

function SyncStatus({ noteOpen }: { noteOpen: boolean }) {
  const status = useApp((s) => s.syncStatus);
  const enabled = useApp((s) => s.syncEnabled);
  const lastSyncedAt = useApp((s) => s.lastSyncedAt);
  const pending = useApp((s) => s.syncPending);
  const progress = useApp((s) => s.syncProgress);
  const Badge = shellSlots.SyncBadge;
  if (!Badge || !showsSyncStatus(noteOpen, progress)) return null;
  return (
    <Badge
      status={status}
      enabled={enabled}
      lastSyncedAt={lastSyncedAt}
      pending={pending}
      progress={progress}
      noteOpen={noteOpen}
      onRetry={enabled ? () => shellNeighbours.retrySync() : undefined}
    />
  );
}

export function Header({ docId, onToggleSearch, onOpenGraph }: HeaderProps) {
  const openNote = useApp((s) => s.openNote);
  const fileView = openNote !== null && isFileView(openNote.path);
  const noteDoc = docId !== null && !fileView ? docId : null;
  const { PushToTalk, ShareMenu, HistoryButton } = shellSlots;
  return (
    <header className="main-header" data-drag-region="deep">
      <div className="note-title">{openNote ? openNote.title : "No note open"}</div>
      <div className="header-actions">
        <SyncStatus noteOpen={openNote !== null && !fileView} />
        {PushToTalk && <PushToTalk />}
        {noteDoc !== null && ShareMenu && <ShareMenu docId={noteDoc} />}
        {noteDoc !== null && HistoryButton && <HistoryButton docId={noteDoc} />}
        <button type="button" className="icon-btn search-btn" title={`Search notes (${keyLabel("F")})`} aria-label="Search notes" onClick={onToggleSearch}>
          <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.7" aria-hidden="true">
            <circle cx="11" cy="11" r="7" />
            <path d="m20 20-3.5-3.5" />
          </svg>
        </button>
        <button type="button" className="icon-btn graph-btn" title={`Graph view (${keyLabel("G")})`} aria-label="Open graph view" onClick={onOpenGraph}>
          <svg viewBox="0 0 24 24" width="16" height="16" fill="none" stroke="currentColor" strokeWidth="1.7" aria-hidden="true">
            <circle cx="6" cy="6" r="2.5" />
            <circle cx="18" cy="8" r="2.5" />
            <circle cx="10" cy="18" r="2.5" />
            <path d="M8.3 7 15.6 7.6M7 8.3l2.2 7.4M16.6 10l-5 6" />
          </svg>
        </button>
      </div>
    </header>
  );
}
