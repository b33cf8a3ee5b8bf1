// The root shell: runs the start-up sequence, routes the core's events,
// handles the window-wide keys and shared-note links, and shows either the
// home screen or the vault layout.
import { lazy, Suspense, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from "react";
import { flushSync } from "react-dom";
import { getLastVault, onFilesChanged, onVaultOpened, openVault } from "../commands";

type Unlisten = () => void;
import { ErrorBoundary } from "../components";
import { HomeScreen } from "../home/HomeScreen";
import { useApp } from "../store";
import { MemberJoinedBanner, NoteRemovedBanner, TeammateRemovedBanner } from "./banners";
import { openNoteLinks, watchDeepLinks } from "./deepLinks";
import { watchDragRegions } from "./dragRegion";
import { debounced, REFRESH_DEBOUNCE_MS } from "./fileRouting";
import { afterNextFrame, useFirstFrameMark } from "./firstFrameMark";
import { decideKey, isInTextField } from "./globalKeys";
import { Header } from "./Header";
import { mountedViewComponent, showView, useMountedView } from "./mountedView";
import { NoteLinkSignInPrompt } from "./NoteLinkSignInPrompt";
import { createNoteAtTop, flushOpenNote, refreshAfterChanges, reloadAfterFlush, routeChangesToNeighbours } from "./shellActions";
import { clampSidebarWidth, loadSidebarWidth, saveSidebarWidth } from "./sidebarWidth";
import { shellSlots } from "./slots";
import { runStartup, takeLastVault } from "./startup";
import { UpdateGate, updates, WhatsNew } from "../update";
import { accountAction } from "./storeActions";
import { loadVaultLayoutParts, useVaultLayoutPartsReady } from "./vaultLayoutParts";
import { VaultFolderPrompt } from "./VaultFolderPrompt";
import "./shell.css";

// The toast stack and its animation code load once the first screen is
// drawn; toasts raised before then wait in their store and show when it mounts.
const LazyToastViewport = lazy(() =>
  afterNextFrame()
    .then(() => import("../components/toast/ToastViewport"))
    .then((m) => ({ default: m.ToastViewport })),
);
const ToastViewport = () => (
  <Suspense fallback={null}>
    <LazyToastViewport />
  </Suspense>
);

export const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function useStartup(onDone: () => void) {
  const started = useRef(false);
  // at mount, before the first frame: the home screen waits on this sequence
  useLayoutEffect(() => {
    if (started.current) return;
    started.current = true;
    const store = () => useApp.getState();
    void runStartup({
      getLastVault: () => takeLastVault(getLastVault),
      openVault,
      setVault: (info) => store().setVault(info),
      refreshTree: () => store().refreshTree(),
      refreshTitles: () => store().refreshTitles(),
      initAuth: () => accountAction("initAuth")(),
      wait,
      logError: (message, error) => console.error(message, error),
      vaultFound: () => void loadVaultLayoutParts(),
    })
      .finally(onDone)
      // settle the last install, check, then check every 15 minutes
      .then(() => updates().start());
  }, [onDone]);
}

// Subscriptions resolve later than the effect runs; one that arrives after
// the shell has gone is released at once.
function holdSubscriptions(subscriptions: Array<Promise<Unlisten>>): () => void {
  let released = false;
  const held: Unlisten[] = [];
  for (const s of subscriptions) {
    s.then(
      (un) => (released ? un() : held.push(un)),
      (e) => console.warn("[shell] event subscription failed", e),
    );
  }
  return () => {
    released = true;
    held.splice(0).forEach((un) => un());
  };
}

function useCoreEvents() {
  useEffect(() => {
    const refresh = debounced(refreshAfterChanges, REFRESH_DEBOUNCE_MS);
    const release = holdSubscriptions([
      onVaultOpened((info) => useApp.getState().setVault(info)),
      onFilesChanged((changes, moves) => {
        if (routeChangesToNeighbours(changes, moves)) refresh.schedule();
      }),
    ]);
    return () => {
      release();
      refresh.cancel();
    };
  }, []);
}

function useDeepLinks() {
  useEffect(() => watchDeepLinks((urls) => void openNoteLinks(urls, (url) => useApp.getState().openNoteLink(url))), []);
}

function useGlobalKeys(toggleGraph: () => void, toggleSearch: () => void) {
  const lastR = useRef(0);
  const toggles = useRef({ toggleGraph, toggleSearch });
  toggles.current = { toggleGraph, toggleSearch };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const d = decideKey(
        { key: e.key, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, timeStamp: e.timeStamp, inTextField: isInTextField(e.target) },
        lastR.current,
      );
      lastR.current = d.lastR;
      if (d.preventDefault) e.preventDefault();
      if (d.action === "new-note") void createNoteAtTop();
      else if (d.action === "flush") void flushOpenNote();
      else if (d.action === "toggle-graph") toggles.current.toggleGraph();
      else if (d.action === "toggle-search") toggles.current.toggleSearch();
      else if (d.action === "reload") void reloadAfterFlush();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}

function useSidebarWidth(): [number, (width: number, commit: boolean) => void] {
  const [width, setWidth] = useState(() => loadSidebarWidth(window.innerWidth));
  useEffect(() => {
    const onResize = () => setWidth((w) => clampSidebarWidth(w, window.innerWidth));
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  const change = (w: number, commit: boolean) => {
    const clamped = clampSidebarWidth(w, window.innerWidth);
    setWidth(clamped);
    if (commit) saveSidebarWidth(clamped);
  };
  return [width, change];
}

function VaultLayout({ graphOpen, searchOpen, setGraphOpen, setSearchOpen }: {
  graphOpen: boolean;
  searchOpen: boolean;
  setGraphOpen: (open: boolean) => void;
  setSearchOpen: (open: boolean) => void;
}) {
  const switching = useApp((s) => s.switchingVault);
  const openPath = useApp((s) => s.openNote?.path ?? null);
  const docId = useApp((s) => (s.syncEnabled && s.openNote ? s.docIdByPath[s.openNote.path] ?? null : null));
  const [sidebarWidth, setSidebarWidth] = useSidebarWidth();
  const partsReady = useVaultLayoutPartsReady();
  useEffect(() => void loadVaultLayoutParts(), []);
  useFirstFrameMark("corvelle:vault-layout", partsReady);

  // a note change closes the version panel
  const shownPath = useRef(openPath);
  useEffect(() => {
    if (shownPath.current === openPath) return;
    shownPath.current = openPath;
    try {
      accountAction("closeVersionPanel")();
    } catch {
      // no version panel in this build
    }
  }, [openPath]);

  const S = shellSlots;
  return (
    <div className="app" style={{ "--sidebar-w": `${sidebarWidth}px` } as CSSProperties}>
      {searchOpen && S.SearchModal && <S.SearchModal onClose={() => setSearchOpen(false)} />}
      <aside className="sidebar">
        {S.SidebarHeader && <S.SidebarHeader />}
        <div className={switching ? "sidebar-tree-wrap is-switching" : "sidebar-tree-wrap"}>{S.FileTree && <S.FileTree />}</div>
        <div className="sidebar-footer">
          <ErrorBoundary label="Account">{S.AccountMenu && <S.AccountMenu />}</ErrorBoundary>
        </div>
      </aside>
      {S.SidebarResizer && <S.SidebarResizer width={sidebarWidth} onWidthChange={setSidebarWidth} />}
      <main className="main">
        <MemberJoinedBanner />
        <WhatsNew />
        <Header docId={docId} onToggleSearch={() => setSearchOpen(!searchOpen)} onOpenGraph={() => setGraphOpen(true)} />
        {S.TabStrip && <S.TabStrip />}
        <NoteRemovedBanner />
        <TeammateRemovedBanner />
        <div className="editor-wrap">{S.EditorPane && <S.EditorPane />}</div>
        {S.BacklinksPanel && <S.BacklinksPanel />}
        {S.VersionPanel && <S.VersionPanel />}
      </main>
      {graphOpen && S.GraphView && (
        <ErrorBoundary label="Graph view" onError={() => setGraphOpen(false)}>
          <S.GraphView onClose={() => setGraphOpen(false)} />
        </ErrorBoundary>
      )}
      <VaultFolderPrompt />
      <ToastViewport />
    </div>
  );
}

export function App() {
  const [booting, setBooting] = useState(true);
  const [graphOpen, setGraphOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const vault = useApp((s) => s.vault);
  const view = useMountedView();
  const MountedViewComponent = mountedViewComponent(view);
  // the first screen is drawn in the task that ends booting, not after a later one
  const endBoot = useRef(() => flushSync(() => setBooting(false))).current;

  useStartup(endBoot);
  useCoreEvents();
  useDeepLinks();
  useEffect(() => watchDragRegions(), []);
  useGlobalKeys(
    () => setGraphOpen((o) => !o),
    () => setSearchOpen((o) => !o),
  );

  if (booting) return <div className="booting">Loading…</div>;
  return (
    <div className="app-shell">
      <UpdateGate />
      {vault === null ? (
        <>
          <HomeScreen />
          <VaultFolderPrompt />
          <NoteLinkSignInPrompt />
          {/* errors raised on the home screen must be seen too */}
          <ToastViewport />
        </>
      ) : (
        <>
          <NoteLinkSignInPrompt />
          <VaultLayout graphOpen={graphOpen} searchOpen={searchOpen} setGraphOpen={setGraphOpen} setSearchOpen={setSearchOpen} />
        </>
      )}
      {MountedViewComponent && <MountedViewComponent onClose={() => showView(null)} />}
    </div>
  );
}
