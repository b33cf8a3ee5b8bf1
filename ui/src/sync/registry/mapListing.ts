// The pass's mapping of the server's listing: mappings of another vault go,
// and each server folder and note is mapped at its path. Run over the same
// listing with the maps as the last run left them, it would change nothing
// again; an idle pass of a large vault tells so by the listing memo's
// identity and the registry's stamp, and only records the unsafe paths again.
import type { RegistryContext } from "./context";
import type { ServerSide } from "./listingMemo";
import type { ServerFolder, ServerNote } from "./serverView";
import { foldersKey, sameStamp, stampOf, type StateStamp } from "./stateStamp";

interface QuietMapping {
  stamp: StateStamp;
  vaultId: string;
  side: ServerSide;
  folders: string;
  unsafe: Array<{ path: string; docId: string }>;
}

const quietMappings = new WeakMap<RegistryContext, QuietMapping>();

const recordUnsafe = (reg: RegistryContext, n: { path: string; docId: string }) =>
  reg.recordFailure({ kind: "inbound", path: n.path, docId: n.docId, reason: "unsafe path from server", code: null });

// `side`: what the listing memo read of `notes`.
export function mapListing(
  reg: RegistryContext,
  vaultId: string,
  folders: readonly ServerFolder[],
  notes: readonly ServerNote[],
  side: ServerSide,
): void {
  const before = stampOf(reg);
  const key = foldersKey(folders);
  const last = quietMappings.get(reg);
  if (last !== undefined && sameStamp(last.stamp, before) && last.vaultId === vaultId && last.side === side && last.folders === key) {
    for (const n of last.unsafe) recordUnsafe(reg, n);
    return;
  }
  quietMappings.delete(reg);
  for (const [path, m] of reg.byPath) if (m.vaultId !== vaultId) reg.removeMapping(path);
  for (const f of folders) reg.folderByPath.set(f.path, f.id);
  const unsafe: Array<{ path: string; docId: string }> = [];
  for (const n of notes) {
    if (n.path === null) continue;
    if (!side.safePaths.has(n.path)) {
      const at = { path: n.path, docId: n.docId };
      recordUnsafe(reg, at);
      unsafe.push(at);
      continue;
    }
    reg.setMapping(n.path, n.docId, vaultId);
  }
  const after = stampOf(reg);
  if (before !== null && sameStamp(before, after)) quietMappings.set(reg, { stamp: before, vaultId, side, folders: key, unsafe });
}
