// The file tree of the sidebar: header, select bar, the virtual tree with
// its rows, menus, pointer drag and the drop of files from other programs.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Tree, type NodeApi, type TreeApi } from "react-arborist";
import { onWindowFileDrop } from "../commands";
import { lockedByLabel, lockRecordFor, resourceOf, treeLocks, type LockRecord, type TreeLock } from "../sharing/lockLevels";
import { ShareDialog, type ShareTarget } from "../sharing/ShareDialog";
import { computeSyncIndex, syncWaves, type WaveMemory } from "../sharing/syncIndex";
import { groupViewers } from "../sharing/viewers";
import { useApp } from "../store";
import type { TreeNode, TreeSort } from "../store/types";
import { editorLink } from "./editorLink";
import { folderLoader } from "./folderLoads";
import { FROZEN_MENU } from "./names";
import { dropPlaceAt, handleDrop, watchInPageDrag } from "./osDrop";
import { sortLabel } from "./palette";
import { attachPointerDrag } from "./pointerDrag";
import { SelectBar } from "./SelectBar";
import {
  createNewFolder,
  createUntitledNote,
  exportItem,
  importPicked,
  moveItems,
  renameItem,
  revealItem,
} from "./treeActions";
import { appTreeContext, type TreeContext } from "./treeContext";
import { ContextMenu, SortMenu } from "./TreeMenus";
import { treeDisplay } from "./displayMemo";
import { childrenAt, pathMap, resetFolderOrder } from "./treeOrder";
import { trashItem } from "./trashItem";
import { TreeRow } from "./TreeRow";
import { sameRows, shownRows } from "./shownRows";
import { TreeViewContext, type TreeView } from "./viewContext";
import { fileKind } from "../editor/fileKind";
import "./tree.css";

const HEADER_PX = 34;
const SELECT_BAR_PX = 36;

const NO_ROWS: TreeNode[] = [];

const opens = (path: string) => /\.(md|html?)$/i.test(path) || fileKind(path) !== null;

// The element's size, observed from when it is there: the tree renders
// nothing until a vault is open, so `shown` starts the observing again then
// (observing only at the first mount kept the tree at the assumed size, a
// sideways scroll bar over its last row and empty space below it).
function useSize(ref: React.RefObject<HTMLElement | null>, shown: unknown) {
  const [size, setSize] = useState({ width: 240, height: 400 });
  useEffect(() => {
    const el = ref.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(([entry]) => {
      const r = entry!.contentRect;
      if (r.width > 0 && r.height > 0) setSize({ width: Math.round(r.width), height: Math.round(r.height) });
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, [ref, shown]);
  return size;
}

// Opens a new folder's row for renaming once the view has it.
function revealForRename(api: TreeApi<TreeNode> | null | undefined, path: string, tries = 30) {
  const node = api?.get(path);
  if (!node) {
    if (tries > 0) requestAnimationFrame(() => revealForRename(api, path, tries - 1));
    return;
  }
  api!.openParents(path);
  api!.select(path);
  api!.scrollTo(path);
  void api!.edit(path);
}

export function FileTree({ ctx = appTreeContext }: { ctx?: TreeContext }) {
  const tree = useApp((s) => s.tree);
  const vault = useApp((s) => s.vault);
  const treeSort = useApp((s) => s.treeSort);
  const itemOrder = useApp((s) => s.itemOrder);
  const itemColors = useApp((s) => s.itemColors);
  const rootFrozen = useApp((s) => s.rootFrozen);
  const syncEnabled = useApp((s) => s.syncEnabled);
  const docIdByPath = useApp((s) => s.docIdByPath);
  const docSyncState = useApp((s) => s.docSyncState);
  const titles = useApp((s) => s.titles);
  const presence = useApp((s) => s.vaultPresence);
  const locks = useApp((s) => s.locks) as unknown as LockRecord[];
  const session = useApp((s) => s.session);
  const members = useApp((s) => s.members);
  const openPath = useApp((s) => s.openNote?.path ?? null);
  const openingPath = useApp((s) => s.openingNotePath);

  const [display] = useState(() => treeDisplay());
  const displayed = useMemo(() => display(tree, treeSort, itemOrder), [display, tree, treeSort, itemOrder]);
  // Every shown node by path, built only when something asks: opening a
  // large folder or a refresh need none of it, and it costs a walk of the
  // whole loaded tree.
  const pathsOf = useMemo(() => {
    let map: Map<string, TreeNode> | null = null;
    return () => (map ??= pathMap(displayed));
  }, [displayed]);

  // The tree view makes an object for every node it is given whenever its
  // data changes. While it would show the same rows as before (a refresh
  // that changed only what closed folders hold, or times), it keeps the data
  // it has; rows, handlers and opened folders then read the shown nodes by path.
  const apiRef = useRef<TreeApi<TreeNode> | null>(null);
  const latest = useRef({ displayed, pathsOf, selectionMode: false, stale: false });
  const held = useRef<{ data: TreeNode[]; rows: string[] }>({ data: NO_ROWS, rows: [] });
  const viewData = useMemo(() => {
    const rows = shownRows(displayed, (id) => apiRef.current?.isOpen(id) ?? false);
    if (held.current.data !== NO_ROWS && sameRows(rows, held.current.rows)) return held.current.data;
    held.current = { data: displayed, rows };
    return displayed;
  }, [displayed]);
  const stale = viewData !== displayed;

  const wrapRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const lineRef = useRef<HTMLDivElement>(null);
  const size = useSize(wrapRef, vault);
  // The tree view makes an object for every node it is given, on every
  // change; a closed folder's rows are not shown, so it is given none of them
  // until it opens. The view asks again whenever a folder opens or closes.
  const childrenOf = useCallback((d: TreeNode) => {
    if (!d.isDir) return null;
    if (!apiRef.current?.isOpen(d.id)) return NO_ROWS;
    return (latest.current.stale ? latest.current.pathsOf().get(d.path)?.children : d.children) ?? NO_ROWS;
  }, []);

  const [menu, setMenu] = useState<{ node: TreeNode; at: { x: number; y: number; flipY?: number } } | null>(null);
  const [sortAt, setSortAt] = useState<{ x: number; y: number } | null>(null);
  const [collapsed, setCollapsed] = useState(true);
  const [osDragOver, setOsDragOver] = useState(false);
  const [selectionMode, setSelectionMode] = useState(false);
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const [drag, setDrag] = useState<{ dragPath: string | null; intoFolder: string | null }>({ dragPath: null, intoFolder: null });
  const [shareTarget, setShareTarget] = useState<ShareTarget | null>(null);

  // Wave memory lives with the component and starts again for a new vault or sync switch.
  const waves = useRef<{ key: string; memory: WaveMemory }>({ key: "", memory: new Map() });
  const syncIndex = useMemo(() => {
    if (!syncEnabled) return null;
    const key = `${vault?.path ?? ""}\u0000${vault?.epoch ?? ""}`;
    if (waves.current.key !== key) waves.current = { key, memory: new Map() };
    const index = computeSyncIndex(docIdByPath, docSyncState, titles.map((t) => t.path));
    return syncWaves(index, waves.current.memory);
  }, [syncEnabled, docIdByPath, docSyncState, titles, vault]);
  // turning sync off forgets the waves too
  if (!syncEnabled && waves.current.key !== "") waves.current = { key: "", memory: new Map() };

  const registry = ctx.registry();
  const lockMap = useMemo(
    () => (syncEnabled ? treeLocks(locks, pathsOf().values(), registry, session?.user.id ?? null) : new Map<string, TreeLock>()),
    [syncEnabled, locks, pathsOf, registry, session],
  );
  const lockLabel = useCallback(
    (lock: TreeLock) =>
      lockedByLabel(lock, session?.user.id ?? null, (id) => members.find((m) => m.userId === id)?.user.name || null),
    [session, members],
  );
  const viewers = useMemo(() => groupViewers(presence), [presence]);
  const role = members.find((m) => m.userId === session?.user.id)?.role;
  const mayLock = syncEnabled && (role === "owner" || role === "admin");

  // Pointer drag, against the latest displayed tree.
  latest.current = { displayed, pathsOf, selectionMode, stale };
  useEffect(
    () =>
      attachPointerDrag({
        container: () => bodyRef.current,
        line: () => lineRef.current,
        enabled: () => !latest.current.selectionMode,
        tree: () => latest.current.displayed,
        known: (p) => latest.current.pathsOf().has(p),
        onChange: setDrag,
        onDrop: (path, target) => {
          const shown = latest.current.displayed;
          const index = target.kind === "into" ? childrenAt(shown, target.folder).length : target.index;
          void moveItems(ctx, [path], target.folder, index, shown);
        },
      }),
    [ctx],
  );

  // Files dropped from other programs.
  useEffect(() => {
    const inPage = watchInPageDrag();
    let unlisten: (() => void) | null = null;
    let gone = false;
    onWindowFileDrop((drop) => {
      if (inPage.active()) return;
      const place = dropPlaceAt(drop, wrapRef.current, window.devicePixelRatio || 1);
      if (drop.type === "enter" || drop.type === "over") setOsDragOver(place.insideTree);
      else if (drop.type === "leave") setOsDragOver(false);
      else {
        setOsDragOver(false);
        void handleDrop(ctx, editorLink, drop.paths, place);
      }
    }).then(
      (un) => (gone ? un() : (unlisten = un)),
      () => {},
    );
    return () => {
      gone = true;
      inPage.stop();
      unlisten?.();
    };
  }, [ctx]);

  const toggleCheck = useCallback((path: string) => {
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      return next;
    });
  }, []);

  const nodeAt = useCallback(
    (given: TreeNode) => (stale ? pathsOf().get(given.path) ?? given : given),
    [stale, pathsOf],
  );
  const view: TreeView = useMemo(
    () => ({
      nodeAt,
      selectionMode,
      selected,
      toggleCheck,
      dragPath: drag.dragPath,
      intoFolder: drag.intoFolder,
      openMenu: (node, at) => setMenu({ node, at }),
      itemColors,
      locks: lockMap,
      lockLabel,
      syncIndex,
      viewers,
      docIdByPath,
      openPath,
      openingPath,
      menuPath: menu?.node.path ?? null,
    }),
    [nodeAt, selectionMode, selected, toggleCheck, drag, itemColors, lockMap, lockLabel, syncIndex, viewers, docIdByPath, openPath, openingPath, menu],
  );

  const store = useApp;
  const loadFolder = useMemo(() => folderLoader((p) => useApp.getState().loadChildren(p)), []);
  const newFolder = async (folder: string) => {
    const path = await createNewFolder(ctx, folder);
    if (path) revealForRename(apiRef.current, path);
  };
  const resourceFor = (node: TreeNode) => (syncEnabled ? resourceOf(node, registry) : null);

  const onActivateNow = (node: NodeApi<TreeNode>) => {
    const data = nodeAt(node.data);
    if (data.isDir) {
      node.toggle();
      return;
    }
    if (selectionMode) toggleCheck(data.path);
    else if (opens(data.path)) void store.getState().openNoteByPath(data.path);
  };
  const onToggleNow = (id: string) => {
    const node = latest.current.pathsOf().get(id);
    if (node?.isDir && node.childrenLoaded !== true) loadFolder(id);
  };
  // The tree view rebuilds every node whenever a prop changes identity, so
  // its handlers stay the same functions and read the latest render's.
  const onRenameNow = (node: NodeApi<TreeNode>, name: string) => void renameItem(ctx, nodeAt(node.data), name);
  const handlers = useRef({ onActivateNow, onToggleNow, onRenameNow });
  handlers.current = { onActivateNow, onToggleNow, onRenameNow };
  const onActivate = useCallback((node: NodeApi<TreeNode>) => handlers.current.onActivateNow(node), []);
  const onToggle = useCallback((id: string) => handlers.current.onToggleNow(id), []);
  const onRename = useCallback(
    ({ node, name }: { node: NodeApi<TreeNode>; name: string }) => handlers.current.onRenameNow(node, name),
    [],
  );

  const exitSelection = () => {
    setSelectionMode(false);
    setSelected(new Set());
  };

  if (!vault) return null;
  const treeHeight = Math.max(0, size.height - HEADER_PX - (selectionMode ? SELECT_BAR_PX : 0));
  const blocked = rootFrozen;

  return (
    <div ref={wrapRef} className={osDragOver ? "filetree drop-active" : "filetree"}>
      <div className="filetree-head">
        <span className="filetree-label">Notes</span>
        <CreateTool label="New note" glyph="+" blocked={blocked} onClick={() => void createUntitledNote(ctx, "")} />
        <CreateTool label="New folder" glyph="⊞" blocked={blocked} onClick={() => void newFolder("")} />
        <button
          type="button"
          className="tree-tool"
          title={collapsed ? "Expand all folders" : "Collapse all folders"}
          aria-label={collapsed ? "Expand all folders" : "Collapse all folders"}
          onClick={() => {
            // every loaded folder, including those inside closed ones the view was not given
            const api = apiRef.current;
            if (api) {
              for (const node of pathsOf().values()) if (node.isDir) (collapsed ? api.open(node.id, false) : api.close(node.id, false));
              api.redrawList();
            }
            setCollapsed(!collapsed);
          }}
        >
          {collapsed ? "▸" : "▾"}
        </button>
        <button
          type="button"
          className="tree-tool"
          title={`Sort: ${sortLabel(treeSort)}`}
          aria-label="Sort notes"
          onClick={(e) => {
            e.stopPropagation();
            const r = e.currentTarget.getBoundingClientRect();
            setSortAt(sortAt ? null : { x: r.left, y: r.bottom + 4 });
          }}
        >
          ⇅
        </button>
        <button
          type="button"
          className={selectionMode ? "tree-tool on" : "tree-tool"}
          title={selectionMode ? "Exit selection" : "Select items"}
          aria-label={selectionMode ? "Exit selection" : "Select items"}
          onClick={() => (selectionMode ? exitSelection() : setSelectionMode(true))}
        >
          ☑
        </button>
      </div>
      {selectionMode && (
        <SelectBar
          ctx={ctx}
          displayed={pathsOf()}
          selected={selected}
          setSelected={setSelected}
          canLock={mayLock}
          resourceFor={resourceFor}
          lockFor={(id) => lockRecordFor(locks, id)}
          onDone={exitSelection}
        />
      )}
      <div ref={bodyRef} className="filetree-body">
        {displayed.length === 0 ? (
          <p className="filetree-empty">No notes yet</p>
        ) : (
          <TreeViewContext.Provider value={view}>
            <Tree<TreeNode>
              ref={apiRef}
              data={viewData}
              idAccessor="id"
              childrenAccessor={childrenOf}
              openByDefault={false}
              width={size.width}
              height={treeHeight}
              indent={14}
              rowHeight={32}
              disableDrag
              disableDrop
              disableMultiSelection
              rowClassName="tree-rowwrap"
              onToggle={onToggle}
              onActivate={onActivate}
              onRename={onRename}
            >
              {TreeRow}
            </Tree>
          </TreeViewContext.Provider>
        )}
        <div ref={lineRef} className="drop-cursor" style={{ display: "none" }} />
      </div>
      {menu && (
        <ContextMenu
          node={menu.node}
          at={menu.at}
          onClose={() => setMenu(null)}
          facts={{
            rootFrozen,
            sort: treeSort,
            hasOrder: (f) => (itemOrder[f]?.length ?? 0) > 0,
            canShare: resourceFor(menu.node) !== null,
            canLock: mayLock,
            locked: (() => {
              const r = resourceFor(menu.node);
              return r ? lockRecordFor(locks, r.id) !== null : false;
            })(),
            color: itemColors[menu.node.path],
          }}
          actions={{
            newNote: (f) => void createUntitledNote(ctx, f),
            newFolder: (f) => void newFolder(f),
            importFiles: (f) => void importPicked(ctx, f, "files"),
            importFolder: (f) => void importPicked(ctx, f, "folder"),
            exportItem: (n) => void exportItem(ctx, n),
            reveal: (n) => void revealItem(ctx, n.path),
            rename: (n) => void apiRef.current?.edit(n.path),
            setSort: (m: TreeSort) => store.getState().setTreeSort(m),
            resetOrder: (f) => store.getState().setItemOrder(resetFolderOrder(store.getState().itemOrder, f)),
            share: (n) => {
              const r = resourceFor(n);
              if (r) setShareTarget({ resourceType: r.type, resourceId: r.id, title: n.name });
            },
            lock: (n) => {
              const r = resourceFor(n);
              if (r) store.getState().createLock(r.type, r.id, null).catch((e) => ctx.log("lock failed", e));
            },
            unlock: (n) => {
              const r = resourceFor(n);
              const rec = r ? lockRecordFor(locks, r.id) : null;
              if (rec) store.getState().removeLock(rec.id).catch((e) => ctx.log("unlock failed", e));
            },
            setColor: (n, c) => store.getState().setItemColor(n.path, c),
            remove: (n) => void trashItem(ctx, n),
          }}
        />
      )}
      {sortAt && (
        <SortMenu at={sortAt} sort={treeSort} onChoose={(m) => store.getState().setTreeSort(m)} onClose={() => setSortAt(null)} />
      )}
      {shareTarget && <ShareDialog target={shareTarget} onClose={() => setShareTarget(null)} />}
    </div>
  );
}

// A header button that creates at the top level; a frozen top level says why it cannot.
function CreateTool({ label, glyph, blocked, onClick }: { label: string; glyph: string; blocked: boolean; onClick(): void }) {
  return (
    <button
      type="button"
      className={blocked ? "tree-tool blocked" : "tree-tool"}
      aria-disabled={blocked || undefined}
      title={blocked ? FROZEN_MENU : label}
      aria-label={label}
      onClick={onClick}
    >
      {glyph}
    </button>
  );
}
