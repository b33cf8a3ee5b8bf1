// refreshTree of a large vault against a fake command layer that answers at
// once: 20 top-level folders with 9 sub-folders each (200 folders, all
// loaded) and 100 notes in every folder (20,000 notes).
import { listChildren, listFolders } from "../src/commands";
import { createAppStore } from "../src/store";
import type { TreeNode } from "../src/store";
import { fakeStoreServices, installFakeCore } from "../src/testkit";
import { assembleTree } from "../src/store/treeShape";

const TOP_FOLDERS = 20;
const SUB_FOLDERS = 9;
const NOTES_PER_FOLDER = 100;

const node = (path: string, isDir: boolean): TreeNode => ({
  id: path,
  name: path.split("/").pop()!,
  path,
  isDir,
  children: isDir ? [] : null,
  childrenLoaded: !isDir,
  modified: 1_700_000_000_000,
});

function notesIn(folder: string): TreeNode[] {
  return Array.from({ length: NOTES_PER_FOLDER }, (_, i) => node(`${folder}/note ${i}.md`, false));
}

export interface VaultShape {
  listings: Map<string, TreeNode[]>;
  folders: number;
  notes: number;
}

export function largeVault(): VaultShape {
  const listings = new Map<string, TreeNode[]>();
  const top: TreeNode[] = [];
  let folders = 0;
  let notes = 0;
  for (let t = 0; t < TOP_FOLDERS; t++) {
    const dir = `folder ${t}`;
    top.push(node(dir, true));
    const subs = Array.from({ length: SUB_FOLDERS }, (_, s) => node(`${dir}/sub ${s}`, true));
    listings.set(dir, [...subs, ...notesIn(dir)]);
    folders += 1;
    notes += NOTES_PER_FOLDER;
    for (const sub of subs) {
      listings.set(sub.path, notesIn(sub.path));
      folders += 1;
      notes += NOTES_PER_FOLDER;
    }
  }
  listings.set("", top);
  return { listings, folders, notes };
}

function installInstantCore(listings: Map<string, TreeNode[]>) {
  return installFakeCore({
    list_children: (args) => listings.get(String(args.path)) ?? [],
    list_folders: (args) => (args.paths as string[]).map((path) => ({ path, children: listings.get(path) ?? [] })),
  });
}

export interface RefreshTreeFigures {
  folders: number;
  notes: number;
  refreshMs: number[];
  floorMs: number[];
}

// Runs `runs` timed refreshes after `warmup` untimed ones; beside each, the
// floor: the same listings through the command layer (the top level and the
// 200 folders in one call), awaited together.
export async function measureRefreshTree(runs: number, warmup: number): Promise<RefreshTreeFigures> {
  const shape = largeVault();
  const previous = globalThis.__CORVELLE_IPC__;
  installInstantCore(shape.listings);
  try {
    const store = createAppStore(fakeStoreServices());
    const folderPaths = [...shape.listings.keys()].filter((p) => p !== "");
    const loaded = assembleTree(
      "Large",
      shape.listings.get("")!,
      folderPaths.map((path) => ({ path, children: shape.listings.get(path)! })),
    );
    store.setState({ vault: { path: "/bench/Large", name: "Large", epoch: 1 } });
    const original = new Map(shape.listings);
    const refreshMs: number[] = [];
    const floorMs: number[] = [];
    for (let i = 0; i < warmup + runs; i++) {
      store.setState({ tree: loaded });
      // an outside change: one note of one folder has a new time, so the
      // refresh has something to rebuild and cannot hand back the tree it had
      if (i > 0) {
        const before = folderPaths[(i - 1) % folderPaths.length];
        shape.listings.set(before, original.get(before)!);
      }
      const changed = folderPaths[i % folderPaths.length];
      const listing = [...original.get(changed)!];
      const last = listing.length - 1;
      listing[last] = { ...listing[last], modified: listing[last].modified! + i + 1 };
      shape.listings.set(changed, listing);
      let start = performance.now();
      await store.getState().refreshTree();
      const refresh = performance.now() - start;

      start = performance.now();
      await Promise.all([listChildren("", 1), listFolders(folderPaths, 1)]);
      const floor = performance.now() - start;
      if (i >= warmup) {
        refreshMs.push(refresh);
        floorMs.push(floor);
      }
    }
    const tree = store.getState().tree!;
    const changedLast = shape.listings.get(folderPaths[(warmup + runs - 1) % folderPaths.length])!.at(-1)!;
    const find = (n: TreeNode): TreeNode | undefined =>
      n.path === changedLast.path ? n : (n.children ?? []).map(find).find(Boolean);
    if (tree === loaded || tree.children!.length !== 20 || find(tree)?.modified !== changedLast.modified) {
      throw new Error("refreshTree did not rebuild the tree");
    }
    return { folders: shape.folders, notes: shape.notes, refreshMs, floorMs };
  } finally {
    globalThis.__CORVELLE_IPC__ = previous;
  }
}
