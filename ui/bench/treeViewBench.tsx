// The file tree in the program's page over a real vault, listed by the real
// core: opening a large folder until its rows are painted, the work of each
// frame while scrolling every row of the expanded vault, and the refresh
// after an outside change with 200 folders loaded. The bench's own store and
// tree reach the program's real bridge.
import { flushSync } from "react-dom";
import { createRoot, type Root } from "react-dom/client";
import { listChildren, listFolders, writeNote } from "../src/commands";
import { useApp } from "../src/store";
import type { TreeNode, VaultInfo } from "../src/store";
import { Tree, type NodeRendererProps } from "react-arborist";
import { assembleTree, withChildren } from "../src/store/treeShape";
import { FileTree } from "../src/tree/FileTree";
import { displayedTree } from "../src/tree/treeOrder";
import { appTreeContext } from "../src/tree/treeContext";

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

// The bundle's command layer speaks to a bridge of its own name; here that
// name is pointed at the program's real bridge.
function useRealBridge(): void {
  const g = globalThis as Record<string, unknown>;
  globalThis.__CORVELLE_IPC__ = g["__CORVELLE_" + "IPC__"] as typeof globalThis.__CORVELLE_IPC__;
}

function mount(): { host: HTMLElement; root: Root; unmount(): void } {
  const host = document.createElement("div");
  host.className = "bench-tree";
  host.style.cssText = "position:fixed;left:0;top:0;width:264px;height:800px;z-index:900;background:#fff";
  document.body.appendChild(host);
  const root = createRoot(host);
  flushSync(() => root.render(<FileTree ctx={appTreeContext} />));
  return {
    host,
    root,
    unmount() {
      root.unmount();
      host.remove();
    },
  };
}

async function until(test: () => boolean, what: string, ms = 30000): Promise<void> {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error(`bench tree: no ${what}`);
    await new Promise((r) => setTimeout(r, 0));
  }
}

// The tree takes its measured size a frame or so after mounting, and the
// program's own tree has long had it when a user opens a folder; a click
// before it would pay for that resize too.
async function sized(host: HTMLElement): Promise<void> {
  const height = `${host.clientHeight - 34}px`;
  for (let i = 0; i < 30; i++) {
    if ([...host.querySelectorAll<HTMLElement>(".filetree-body div")].some((el) => el.style.height === height)) return;
    await nextFrame();
  }
  throw new Error("bench tree: the tree never took its measured size");
}

const rowSelector = (path: string) => `.tree-row[data-tree-path="${CSS.escape(path)}"]`;

export interface TreeViewFigures {
  openMs: number[];
  // the listing of the large folder alone, through the bridge
  openFloorMs: number[];
  openRows: number;
  // ordering the opened vault for display, alone
  sortMs: number[];
  // the same opening without our tree: the listing, the order, and the tree
  // view library alone with plain rows, until painted
  openBareMs: number[];
  frameMs: number[];
  // the time between the frames of that scroll, paint included, and between idle frames
  frameIntervalMs: number[];
  idleIntervalMs: number[];
  scrolledRows: number;
  refreshMs: number[];
  // the refresh's listings alone (the top level and the folders in one call), awaited together
  refreshFloorMs: number[];
  // the same listings with a call per folder, awaited together
  refreshPerFolderMs: number[];
}

export async function measureTreeView(
  vault: VaultInfo,
  bigFolder: string,
  sizes: { openRuns: number; scrollFrames: number; refreshRuns: number; refreshFolders: number },
): Promise<TreeViewFigures> {
  useRealBridge();
  useApp.setState({ vault, tree: null, itemOrder: {}, itemColors: {}, treeSort: "name" });
  await useApp.getState().refreshTree();
  const top = useApp.getState().tree!;

  // Opening the large folder: a click on its row until its rows are painted.
  const openMs: number[] = [];
  const openFloorMs: number[] = [];
  const sortMs: number[] = [];
  const openBareMs: number[] = [];
  let openRows = 0;
  for (let i = 0; i < sizes.openRuns + 1; i++) {
    useApp.setState({ tree: top });
    const view = mount();
    await sized(view.host);
    await nextFrame();
    const row = view.host.querySelector<HTMLElement>(rowSelector(bigFolder));
    if (!row) throw new Error("bench tree: the large folder has no row");
    const start = performance.now();
    row.click();
    await until(() => view.host.querySelector(`.tree-row[data-tree-path^="${CSS.escape(bigFolder + "/")}"]`) !== null, "rows of the opened folder");
    await nextFrame();
    const elapsed = performance.now() - start;
    openRows = childCount(useApp.getState().tree!, bigFolder);
    view.unmount();
    const opened = useApp.getState().tree!;
    const sortStart = performance.now();
    displayedTree(opened, "name", {});
    const sorted = performance.now() - sortStart;
    const floorStart = performance.now();
    await listChildren(bigFolder, vault.epoch);
    const floor = performance.now() - floorStart;
    const bare = await openInBareView(vault, top, bigFolder);
    if (i > 0) {
      openMs.push(elapsed);
      openFloorMs.push(floor);
      sortMs.push(sorted);
      openBareMs.push(bare);
    }
  }

  // Every folder listed and open, then scrolled from top to bottom.
  const folders = top.children!.filter((n) => n.isDir).map((n) => n.path);
  const listings = await Promise.all(folders.map(async (path) => ({ path, children: await listChildren(path, vault.epoch) })));
  const full = assembleTree(vault.name, top.children!, listings);
  useApp.setState({ tree: full });
  const view = mount();
  await nextFrame();
  const expand = [...view.host.querySelectorAll<HTMLButtonElement>(".filetree-head button")].find(
    (b) => b.getAttribute("aria-label") === "Expand all folders",
  )!;
  flushSync(() => expand.click());
  await nextFrame();
  const scroller = [...view.host.querySelectorAll<HTMLElement>(".filetree-body div")].find(
    (el) => getComputedStyle(el).overflowY === "auto" || getComputedStyle(el).overflow === "auto",
  );
  if (!scroller) throw new Error("bench tree: no scrolling element");
  const total = scroller.scrollHeight;
  const scrolledRows = Math.round(total / 32);
  const step = Math.max(32, Math.ceil((total - scroller.clientHeight) / sizes.scrollFrames));
  const frameMs: number[] = [];
  const frameIntervalMs: number[] = [];
  const idleIntervalMs: number[] = [];
  let lastFrame = performance.now();
  for (let i = 0; i < 40; i++) {
    await nextFrame();
    const now = performance.now();
    idleIntervalMs.push(now - lastFrame);
    lastFrame = now;
  }
  for (let y = step; y <= total; y += step) {
    const start = performance.now();
    scroller.scrollTop = y;
    flushSync(() => scroller.dispatchEvent(new Event("scroll")));
    const last = scroller.querySelector(".tree-row:last-of-type") ?? scroller.lastElementChild;
    last?.getBoundingClientRect();
    frameMs.push(performance.now() - start);
    await nextFrame();
    const now = performance.now();
    frameIntervalMs.push(now - lastFrame);
    lastFrame = now;
  }
  view.unmount();

  // The refresh after an outside change, with 200 folders loaded.
  const some = listings.filter((l) => l.path !== bigFolder).slice(0, sizes.refreshFolders);
  const loaded = assembleTree(vault.name, top.children!, some);
  const refreshMs: number[] = [];
  const refreshFloorMs: number[] = [];
  const refreshPerFolderMs: number[] = [];
  const refreshView = mount();
  for (let i = 0; i < sizes.refreshRuns + 1; i++) {
    useApp.setState({ tree: loaded });
    await nextFrame();
    const changed = `${some[i % some.length]!.path}/outside-${i}.md`;
    await writeNote(changed, `# Outside ${i}\n`, vault.epoch);
    // the program's own tree refreshes on the watcher's report; let that pass first
    await new Promise((r) => setTimeout(r, 600));
    const start = performance.now();
    await useApp.getState().refreshTree();
    for (let k = 0; k < 10; k++) await Promise.resolve();
    refreshView.host.querySelector(".filetree")?.getBoundingClientRect();
    const elapsed = performance.now() - start;
    if (!findNode(useApp.getState().tree!, changed)) throw new Error("bench tree: the refresh missed the outside change");
    let floorStart = performance.now();
    await Promise.all([listChildren("", vault.epoch), listFolders(some.map((l) => l.path), vault.epoch)]);
    const floor = performance.now() - floorStart;
    floorStart = performance.now();
    await Promise.all([listChildren("", vault.epoch), ...some.map((l) => listChildren(l.path, vault.epoch))]);
    const perFolder = performance.now() - floorStart;
    if (i > 0) {
      refreshMs.push(elapsed);
      refreshFloorMs.push(floor);
      refreshPerFolderMs.push(perFolder);
    }
  }
  refreshView.unmount();
  return { openMs, openFloorMs, openRows, sortMs, openBareMs, frameMs, frameIntervalMs, idleIntervalMs, scrolledRows, refreshMs, refreshFloorMs, refreshPerFolderMs };
}

function BareRow({ node, style }: NodeRendererProps<TreeNode>) {
  return (
    <div style={style} className="bare-row" data-tree-path={node.data.path}>
      {node.data.name}
    </div>
  );
}

const bareChildren = (d: TreeNode) => (d.isDir ? d.children ?? [] : null);

// The floor of opening the large folder: its listing, the display order, and
// the tree view library showing the result with the folder open and a plain
// row per node, until painted.
async function openInBareView(vault: VaultInfo, top: TreeNode, bigFolder: string): Promise<number> {
  const host = document.createElement("div");
  host.style.cssText = "position:fixed;left:0;top:0;width:264px;height:800px;z-index:900;background:#fff";
  document.body.appendChild(host);
  const root = createRoot(host);
  const tree = (data: TreeNode[], open: Record<string, boolean>) => (
    <Tree<TreeNode> data={data} initialOpenState={open} openByDefault={false} childrenAccessor={bareChildren}
      width={264} height={766} indent={14} rowHeight={32} disableDrag disableDrop disableMultiSelection>
      {BareRow}
    </Tree>
  );
  flushSync(() => root.render(<div key="closed">{tree(displayedTree(top, "name", {}), {})}</div>));
  await nextFrame();
  await nextFrame();
  const start = performance.now();
  const children = await listChildren(bigFolder, vault.epoch);
  const data = displayedTree(withChildren(top, bigFolder, children), "name", {});
  flushSync(() => root.render(<div key="open">{tree(data, { [bigFolder]: true })}</div>));
  await until(() => host.querySelector(`.bare-row[data-tree-path^="${CSS.escape(bigFolder + "/")}"]`) !== null, "bare rows");
  await nextFrame();
  const elapsed = performance.now() - start;
  root.unmount();
  host.remove();
  return elapsed;
}

function childCount(tree: TreeNode, path: string): number {
  return findNode(tree, path)?.children?.length ?? 0;
}

function findNode(tree: TreeNode, path: string): TreeNode | null {
  for (const n of tree.children ?? []) {
    if (n.path === path) return n;
    if (n.isDir && path.startsWith(n.path + "/")) return findNode(n, path);
  }
  return null;
}
