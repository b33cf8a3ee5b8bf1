// A cheap mark of the registry's maps, so a pass step that found nothing to
// do can tell that nothing it reads has changed since: the change clock of
// the counted collections, and the collections themselves (a reset or a
// folder move puts new ones in place). A map that does not count its
// changes gives no stamp.
import { changeClock, serialOf } from "./countedCollections";
import type { RegistryContext } from "./context";

export interface StateStamp {
  clock: number;
  byPath: unknown;
  byDocId: unknown;
  baseline: unknown;
  folders: unknown;
}

export function stampOf(reg: RegistryContext): StateStamp | null {
  if (serialOf(reg.byPath) === null || serialOf(reg.baselineDocs) === null || serialOf(reg.folderByPath) === null) return null;
  return { clock: changeClock(), byPath: reg.byPath, byDocId: reg.byDocId, baseline: reg.baselineDocs, folders: reg.folderByPath };
}

export const sameStamp = (a: StateStamp | null, b: StateStamp | null): boolean =>
  a !== null &&
  b !== null &&
  a.clock === b.clock &&
  a.byPath === b.byPath &&
  a.byDocId === b.byDocId &&
  a.baseline === b.baseline &&
  a.folders === b.folders;

export const sameItems = (a: readonly unknown[] | null, b: readonly unknown[] | null): boolean => {
  if (a === null || b === null) return a === b;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
};

// The folders a pass reads, as one text to compare.
export const foldersKey = (folders: ReadonlyArray<{ id?: string; path: string }>): string =>
  folders.map((f) => `${f.id ?? ""}\u0000${f.path}`).join("\u0001");
