// Locks in the program's page over a real vault listed by the real core:
// the file tree's refresh and a scroll over every row with 500 locks and 50
// denies against the same with none, and the Access tab's first rows against
// the file tree's first paint of the same vault.
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { listChildren } from "../src/commands";
import type { AccessTree, Share } from "../src/server";
import { AccessPanel, type AccessApi } from "../src/sharing/AccessPanel";
import { appServices, connectStoreServices, useApp } from "../src/store";
import type { TreeNode, VaultInfo } from "../src/store";
import { assembleTree } from "../src/store/treeShape";
import { FileTree } from "../src/tree/FileTree";
import { appTreeContext, type TreeContext } from "../src/tree/treeContext";

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

function useRealBridge(): void {
  const g = globalThis as Record<string, unknown>;
  globalThis.__CORVELLE_IPC__ = g["__CORVELLE_" + "IPC__"] as typeof globalThis.__CORVELLE_IPC__;
}

async function until(test: () => boolean, what: string, ms = 60000): Promise<void> {
  const end = performance.now() + ms;
  while (!test()) {
    if (performance.now() > end) throw new Error(`bench access: no ${what}`);
    await new Promise((r) => setTimeout(r, 0));
  }
}

function host(width: number): HTMLElement {
  const el = document.createElement("div");
  el.style.cssText = `position:fixed;left:0;top:0;width:${width}px;height:800px;z-index:900;background:#fff;overflow:auto`;
  document.body.appendChild(el);
  return el;
}

function allNodes(tree: TreeNode): TreeNode[] {
  const out: TreeNode[] = [];
  const walk = (n: TreeNode) => {
    for (const c of n.children ?? []) {
      out.push(c);
      if (c.isDir) walk(c);
    }
  };
  walk(tree);
  return out;
}

const folderId = (path: string) => `f:${path}`;
const docId = (path: string) => `d:${path}`;
const registry = {
  vaultId: "bench-vault",
  registerNote: async () => null,
  pathForDocId: (id: string) => (id.startsWith("d:") ? id.slice(2) : null),
  getMapping: (path: string) => (path.endsWith(".md") ? { docId: docId(path), vaultId: "bench-vault" } : null),
  getFolderId: (path: string) => (path ? folderId(path) : null),
};

// 500 locks (every third for the team, the rest for members) and 50 team
// denies, spread over the vault's folders and notes.
function locksAndDenies(nodes: TreeNode[], lockCount: number, denyCount: number) {
  const step = Math.max(1, Math.floor(nodes.length / (lockCount + denyCount)));
  const locks: Share[] = [];
  const denies: Share[] = [];
  for (let i = 0; i < lockCount + denyCount && i * step < nodes.length; i++) {
    const n = nodes[i * step]!;
    const resource = { resourceType: n.isDir ? "folder" : "file", resourceId: n.isDir ? folderId(n.path) : docId(n.path) };
    if (i < lockCount) {
      const team = i % 3 === 0;
      locks.push({ id: `l${i}`, ...resource, principalType: team ? "org" : "user", principalId: team ? "" : `member-${i % 7}`, permission: "locked" });
    } else denies.push({ id: `x${i}`, ...resource, principalType: "org", principalId: "", permission: "denied" });
  }
  return { locks, denies };
}

export interface AccessFigures {
  rows: number;
  locks: number;
  denies: number;
  // refresh and scroll, per run, with none and with the locks
  noneMs: number[];
  locksMs: number[];
  // first rows painted
  treeFirstMs: number[];
  accessFirstMs: number[];
}

async function refreshAndScroll(ctx: TreeContext): Promise<number> {
  const el = host(264);
  const root = createRoot(el);
  flushSync(() => root.render(<FileTree ctx={ctx} />));
  await nextFrame();
  const expand = [...el.querySelectorAll<HTMLButtonElement>(".filetree-head button")].find(
    (b) => b.getAttribute("aria-label") === "Expand all folders",
  );
  if (expand) flushSync(() => expand.click());
  await nextFrame();
  const start = performance.now();
  await useApp.getState().refreshTree();
  for (let k = 0; k < 10; k++) await Promise.resolve();
  el.querySelector(".filetree")?.getBoundingClientRect();
  let work = performance.now() - start;
  const scroller = [...el.querySelectorAll<HTMLElement>(".filetree-body div")].find(
    (x) => getComputedStyle(x).overflowY === "auto" || getComputedStyle(x).overflow === "auto",
  );
  if (!scroller) throw new Error("bench access: no scrolling element");
  const total = scroller.scrollHeight;
  const step = Math.max(32, Math.ceil((total - scroller.clientHeight) / 120));
  for (let y = step; y <= total; y += step) {
    const t = performance.now();
    scroller.scrollTop = y;
    flushSync(() => scroller.dispatchEvent(new Event("scroll")));
    (scroller.querySelector(".tree-row:last-of-type") ?? scroller.lastElementChild)?.getBoundingClientRect();
    work += performance.now() - t;
    await nextFrame();
  }
  root.unmount();
  el.remove();
  return work;
}

async function firstPaint(render: (root: ReturnType<typeof createRoot>) => void, selector: string, el: HTMLElement): Promise<number> {
  const root = createRoot(el);
  const start = performance.now();
  render(root);
  await until(() => el.querySelector(selector) !== null, selector);
  await nextFrame();
  const elapsed = performance.now() - start;
  root.unmount();
  el.remove();
  return elapsed;
}

export async function measureAccess(vault: VaultInfo, sizes: { runs: number; locks: number; denies: number }): Promise<AccessFigures> {
  useRealBridge();
  connectStoreServices({ sync: { ...appServices.sync, registry } });
  const me = { id: "me", name: "Me", email: "me@example.test", image: null };
  useApp.setState({
    vault,
    tree: null,
    itemOrder: {},
    itemColors: {},
    treeSort: "name",
    syncEnabled: true,
    session: { user: me, activeOrganizationId: "bench-org" },
    members: [{ userId: "me", role: "owner", user: { name: "Me", email: me.email } }],
    locks: [],
    denies: [],
  });
  await useApp.getState().refreshTree();
  const top = useApp.getState().tree!;
  const folders = top.children!.filter((n) => n.isDir).map((n) => n.path);
  const listings = await Promise.all(folders.map(async (path) => ({ path, children: await listChildren(path, vault.epoch) })));
  const full = assembleTree(vault.name, top.children!, listings);
  const nodes = allNodes(full);
  const docIdByPath = Object.fromEntries(nodes.filter((n) => !n.isDir).map((n) => [n.path, docId(n.path)]));
  const { locks, denies } = locksAndDenies(nodes, sizes.locks, sizes.denies);
  const ctx: TreeContext = { ...appTreeContext, registry: () => registry };

  const noneMs: number[] = [];
  const locksMs: number[] = [];
  // alternating, so drift over the run falls on both alike; the first pair warms up
  for (let i = 0; i < sizes.runs + 1; i++) {
    for (const withLocks of [false, true]) {
      useApp.setState({ tree: full, docIdByPath, locks: withLocks ? locks : [], denies: withLocks ? denies : [] });
      const ms = await refreshAndScroll(ctx);
      if (i > 0) (withLocks ? locksMs : noneMs).push(ms);
    }
  }

  // The Access tab's rows come from the server's access tree of the same vault.
  const accessTree: AccessTree = {
    folders: nodes.filter((n) => n.isDir).map((n) => ({ id: folderId(n.path), path: n.path })),
    notes: nodes.filter((n) => !n.isDir).map((n) => ({ id: docId(n.path), relPath: n.path })),
  };
  const api = {
    listVaultShares: async () => [],
    listAccessTree: async () => accessTree,
    listShares: async () => [],
    resolveAccess: async () => ({ members: [] }),
    createShare: async () => ({}),
    revokeShare: async () => {},
  } as unknown as AccessApi;
  useApp.setState({ tree: full, docIdByPath, locks, denies });
  const treeFirstMs: number[] = [];
  const accessFirstMs: number[] = [];
  for (let i = 0; i < sizes.runs + 1; i++) {
    const tree = await firstPaint((r) => r.render(<FileTree ctx={ctx} />), ".tree-row", host(264));
    const access = await firstPaint((r) => r.render(<AccessPanel canManage api={api} />), ".access-row", host(760));
    if (i > 0) {
      treeFirstMs.push(tree);
      accessFirstMs.push(access);
    }
  }
  return { rows: nodes.length, locks: locks.length, denies: denies.length, noneMs, locksMs, treeFirstMs, accessFirstMs };
}
