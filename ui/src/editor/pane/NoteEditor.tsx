// The editor column of one note: opens the note's document through the
// bridge and the synchronisation, binds an editor to it, and shows the lock
// banner, the people in the note, their pings and an older version on request.
import { Compartment, Prec } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { useEffect, useRef, useState } from "react";
import { flushSync } from "react-dom";
import { yCollab, yUndoManagerKeymap } from "y-codemirror.next";
import type { Awareness } from "y-protocols/awareness";
import { noteBridges, type NoteBridge } from "../../bridge";
import { useApp } from "../../store";
import { lockBannerText } from "./lockBannerText";
import { makeAssetResolver } from "./assetResolver";
import { saveAttachment } from "./attachments";
import { setCurrentEditor, currentEditor } from "./currentEditor";
import { paneDocSync } from "./docSync";
import { createEditorState, readOnlyExtensions } from "./extensions";
import { isLockedForMe, lockedByName } from "./locks";
import { commandNavigation, navigateWikilink } from "./navigateWikilink";
import { paneCollab } from "./paneCollab";
import { VersionOverlay } from "./VersionOverlay";

export function navigateFromEditor(target: string): Promise<void> {
  const s = useApp.getState();
  return navigateWikilink(target, commandNavigation(s));
}

export function EditorSkeleton() {
  return (
    <div className="editor-skeleton" role="status" aria-label="Opening note">
      <div className="editor-skeleton-title" />
      {[92, 78, 85, 45].map((w) => (
        <div key={w} className="editor-skeleton-line" style={{ width: `${w}%` }} />
      ))}
    </div>
  );
}

function LockBanner({ locked, by, noAccess }: { locked: boolean; by: string | null; noAccess: boolean }) {
  const banner = lockBannerText({ locked, by, noAccess });
  return (
    <div className={`editor-lockbanner ${banner.cls}`} role="status">
      <svg className="editor-lock-icon" width="14" height="14" viewBox="0 0 16 16" aria-hidden="true">
        <rect x="3" y="7" width="10" height="7" rx="1.5" fill="currentColor" />
        <path d="M5 7V5a3 3 0 0 1 6 0v2" fill="none" stroke="currentColor" strokeWidth="1.5" />
      </svg>
      <strong>{banner.title}</strong>
      <span>{banner.text}</span>
    </div>
  );
}

// Every local edit of this opening is undone: the server refused them.
function undoAll(bridge: NoteBridge) {
  while (bridge.undoManager.canUndo()) bridge.undoManager.undo();
}

export function NoteEditor({ path, id }: { path: string; id: string | null }) {
  const syncEnabled = useApp((s) => s.syncEnabled);
  const syncStatus = useApp((s) => s.syncStatus);
  const locked = useApp((s) => s.syncEnabled && isLockedForMe(s, path));
  const lockedBy = useApp((s) => (s.syncEnabled ? lockedByName(s, path) : null));
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const bridgeRef = useRef<NoteBridge | null>(null);
  const slotRef = useRef(new Compartment());
  const confirmedRef = useRef(false);
  // the flag the read-only slot holds now
  const appliedReadOnly = useRef(false);
  const [ready, setReady] = useState(false);
  const [readOnly, setReadOnly] = useState(false);
  // the open note's awareness, for the view of the people in it
  const [awarenessShown, setAwarenessShown] = useState<Awareness | null>(null);

  // Opening: every step checks that the pane is still on this note.
  useEffect(() => {
    if (!id) return;
    let live = true;
    let view: EditorView | null = null;
    let awareness: Awareness | null = null;
    const sync = paneDocSync();
    setReady(false);
    confirmedRef.current = false;
    (async () => {
      const willSync = sync.willSync(path);
      const docId = sync.documentIdFor ? await sync.documentIdFor(path, id) : id;
      if (!live) return;
      const bridge = await noteBridges.openNote(path, docId, { seedFromFile: !willSync });
      if (!live) return;
      const opened = await sync.openDoc(bridge, path);
      if (!live || !hostRef.current) return;
      const s = useApp.getState();
      const ro = opened.readOnly || opened.status === "no-access" || (s.syncEnabled && isLockedForMe(s, path));
      awareness = opened.awareness;
      const slot = slotRef.current;
      const state = createEditorState({
        doc: bridge.text.toString(),
        collab: true,
        getTitles: () => useApp.getState().titles,
        onNavigate: (target) => void navigateFromEditor(target),
        resolveAsset: makeAssetResolver(s.vault?.path, path),
        saveAttachment: (bytes, ext) => saveAttachment(bytes, ext),
        extraExtensions: [
          // ahead of every other plugin (the highlighter and the preview
          // among them), so a keystroke's update leaves for the server before
          // they redraw; the text binding alone (no awareness): the others'
          // carets are drawn by the collaboration pieces
          Prec.highest(yCollab(bridge.text, null, { undoManager: bridge.undoManager })),
          paneCollab.extensions(bridge.text, awareness),
          keymap.of(yUndoManagerKeymap),
          slot.of(readOnlyExtensions(ro)),
        ],
      });
      view = new EditorView({ state, parent: hostRef.current });
      appliedReadOnly.current = ro;
      viewRef.current = view;
      bridgeRef.current = bridge;
      setCurrentEditor(view);
      // committed at once, so the skeleton leaves in the frame the editor first paints
      flushSync(() => {
        setReadOnly(ro);
        setReady(true);
      });
      setAwarenessShown(awareness);
      if (!ro) view.focus();
    })().catch((e) => {
      if (live) console.error("[editor] opening the note failed", e);
    });
    return () => {
      live = false;
      if (view && currentEditor() === view) setCurrentEditor(null);
      view?.destroy();
      viewRef.current = null;
      bridgeRef.current = null;
      setAwarenessShown(null);
      setReadOnly(false);
      setReady(false);
      // both calls now, in this order, so a following open queues behind them
      void Promise.resolve(sync.closeCurrent()).catch((e) => console.error("[editor] closing the note's sync failed", e));
      void noteBridges.closeCurrent();
    };
  }, [path, id, syncEnabled]);

  // The sync status of the open note.
  useEffect(() => {
    if (!ready) return;
    if (syncStatus === "read-only" || syncStatus === "no-access") {
      setReadOnly(true);
      if (syncStatus === "read-only") {
        const refresh = (useApp.getState() as { refreshLocks?: () => Promise<void> }).refreshLocks;
        void refresh?.().catch(() => {});
      }
      if (!confirmedRef.current && bridgeRef.current) undoAll(bridgeRef.current);
    } else if (syncStatus === "synced") {
      confirmedRef.current = true;
      setReadOnly(false);
    }
  }, [syncStatus, ready]);

  useEffect(() => {
    const view = viewRef.current;
    if (!view || !ready || appliedReadOnly.current === readOnly) return;
    appliedReadOnly.current = readOnly;
    view.dispatch({ effects: slotRef.current.reconfigure(readOnlyExtensions(readOnly)) });
    if (!readOnly) view.focus();
  }, [readOnly, ready]);

  const { Presence } = paneCollab;
  return (
    <div className="editor-column">
      {(readOnly || (Presence && awarenessShown)) && (
        // empty (and hidden by the styles) while nobody is in the note
        <div className="editor-topbar">
          {readOnly && <LockBanner locked={locked} by={lockedBy} noAccess={syncStatus === "no-access"} />}
          {Presence && awarenessShown && <Presence key={path} awareness={awarenessShown} notePath={path} />}
        </div>
      )}
      <div className="editor-host-wrap">
        <div className="editor-host" ref={hostRef} />
        {!ready && <EditorSkeleton />}
        <VersionOverlay notePath={path} />
      </div>
    </div>
  );
}
