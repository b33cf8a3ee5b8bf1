// The vault's tree, its note titles, and the tree's colours, order and sort.
import { listChildren, listFolders, listNoteTitles } from "../commands";
import type { SliceContext } from "./slice";
import { pinned, STALE } from "./staleRule";
import { colorsAdopted, markColorsAdopted, saveItemColors, saveItemOrder, saveTreeSort } from "./storedPrefs";
import { assembleTree, loadedFolderPaths, withChildren, type FolderListing } from "./treeShape";
import type { ItemColors, ItemOrder, NoteTitle, TreeSort } from "./types";

export interface TreeActions {
  refreshTree(): Promise<void>;
  loadChildren(path: string): Promise<void>;
  refreshTitles(): Promise<void>;
  setItemColor(path: string, color?: string | null): void;
  applyVaultColors(colors: ItemColors): void;
  setItemOrder(order: ItemOrder): void;
  setTreeSort(mode: TreeSort): void;
}

export function treeSlice({ set, get, services, epoch, isCurrentEpoch }: SliceContext): TreeActions {
  // Listings may overlap; each refresh takes a number, and a refresh whose
  // number is below the last one applied is older and changes nothing.
  let requested = 0;
  let applied = 0;

  return {
    async refreshTree() {
      const seq = ++requested;
      const noted = epoch();
      const vaultName = get().vault?.name ?? "vault";
      const folders = loadedFolderPaths(get().tree);

      // The loaded folders are asked for together with the top level, so the
      // refresh waits for the slower of the two instead of for both in turn;
      // their answers count only once the top level is in. All loaded folders
      // go in one call; a folder the core could not list, or a failed call,
      // leaves that folder (or all of them) out.
      const topAnswer = listChildren("", noted);
      const folderAnswers =
        folders.length > 0
          ? listFolders(folders, noted).then(
              (answers) => answers,
              () => [],
            )
          : null;
      const top = await pinned(noted, epoch, topAnswer);
      if (top === STALE) return;

      const listings: FolderListing[] = [];
      if (folderAnswers) {
        const answers = await folderAnswers;
        if (!isCurrentEpoch(noted)) return;
        answers.forEach((answer, i) => {
          if (i < folders.length && "children" in answer) listings.push({ path: folders[i]!, children: answer.children });
        });
      }

      if (seq < applied) return;
      applied = seq;
      set({ tree: assembleTree(vaultName, top, listings, get().tree) });
    },

    async loadChildren(path) {
      const noted = epoch();
      const children = await pinned(noted, epoch, listChildren(path, noted));
      if (children === STALE) return;
      const tree = get().tree;
      if (tree) set({ tree: withChildren(tree, path, children) });
    },

    async refreshTitles() {
      const noted = epoch();
      const titles = await pinned(noted, epoch, listNoteTitles(noted) as Promise<NoteTitle[]>);
      if (titles !== STALE) set({ titles });
    },

    setItemColor(path, color) {
      const vault = get().vault;
      if (!vault) return;
      const colors = { ...get().itemColors };
      if (color) colors[path] = color;
      else delete colors[path];
      saveItemColors(vault.path, colors);
      set({ itemColors: colors });
      Promise.resolve()
        .then(() => services.sync.setItemColor(path, color ?? null))
        .catch(() => services.toast("Couldn't save that color for the team", "error"));
    },

    applyVaultColors(incoming) {
      const vault = get().vault;
      if (!vault) return;
      let colors = incoming;
      if (!colorsAdopted(vault.path)) {
        markColorsAdopted(vault.path);
        const local = Object.entries(get().itemColors).filter(([path]) => !(path in incoming));
        if (local.length > 0) {
          colors = { ...incoming, ...Object.fromEntries(local) };
          for (const [path, color] of local) {
          Promise.resolve()
            .then(() => services.sync.setItemColor(path, color))
            .catch(() => {});
        }
        }
      }
      saveItemColors(vault.path, colors);
      set({ itemColors: colors });
    },

    setItemOrder(order) {
      const vault = get().vault;
      if (!vault) return;
      saveItemOrder(vault.path, order);
      set({ itemOrder: order });
    },

    setTreeSort(mode) {
      saveTreeSort(mode);
      set({ treeSort: mode });
    },
  };
}
