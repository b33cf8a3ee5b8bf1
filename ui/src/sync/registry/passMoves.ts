// The pass's fallback for moves nobody reported: the pairs found among the
// notes missing on disk and the notes not yet registered are followed as
// moves (the server note is renamed and keeps its document) instead of the
// old path being written back and the new one registered as a second note.
import { readNote } from "../../commands";
import { pairMovedFolders } from "./movedFolderPairs";
import { pairMovedNotes, type AppearedNote, type MissingNote, type MovedNote } from "./movedNotePairs";
import type { ServerFolder } from "./serverView";
import { isAtOrBelow, type SplitTree } from "./tree";
import { applyMove, confirmRename, sendRename } from "./moveSteps";
import { REGISTRY_POOL_SIZE, runPool } from "../core/runPool";
import type { PendingRename } from "./checkpoint";
import type { RegistryContext } from "./context";

export interface MoveSearch {
  // mapped paths of this pass that are not on disk
  missing: ReadonlyArray<{ path: string; docId: string }>;
  // local notes the pass would register, with their local identifiers
  appeared: ReadonlyArray<{ path: string; localId: string | null }>;
}

// Answers the moves it applied to the maps; each is sent to the server, and
// one the server does not take now stays pending for the next pass.
export async function followUnreportedMoves(reg: RegistryContext, vaultId: string, search: MoveSearch): Promise<MovedNote[]> {
  // Only a note this device had at that path when its last pass ended can
  // have moved away from it here.
  const missing: MissingNote[] = search.missing.filter(
    (m) => reg.baselineDocs.get(m.docId) === m.path && !reg.isPendingSource(m.path),
  );
  const appeared: AppearedNote[] = search.appeared.filter((a) => !reg.isPendingTarget(a.path)).map((a) => ({ ...a }));
  if (missing.length === 0 || appeared.length === 0) return [];

  let pairs = pairMovedNotes(missing, appeared);
  const paired = new Set(pairs.flatMap((p) => [p.from, p.to]));
  const restMissing = missing.filter((m) => !paired.has(m.path));
  const restAppeared = appeared.filter((a) => !paired.has(a.path));
  if (restMissing.length > 0 && restAppeared.length > 0) {
    const epoch = reg.epoch;
    // a text that cannot be read stays unknown and pairs with nothing
    await runPool(
      restMissing,
      async (m) => {
        m.text = await reg.storedText(m.docId, epoch);
      },
      { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun, signal: reg.signal },
    );
    await runPool(
      restAppeared,
      async (a) => {
        a.text = await readNote(a.path, epoch);
      },
      { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun, signal: reg.signal },
    );
    if (reg.stopRun()) return [];
    pairs = [...pairs, ...pairMovedNotes(restMissing, restAppeared)];
  }

  const moves: Array<{ move: MovedNote; key: string; rename: PendingRename }> = [];
  for (const move of pairs) {
    // the maps may have moved on while the texts were read
    if (reg.byPath.get(move.from)?.docId !== move.docId || reg.byPath.has(move.to)) continue;
    const key = `note:${move.docId}`;
    const rename: PendingRename = { kind: "note", id: move.docId, from: reg.pendingRenames.get(key)?.from ?? move.from, to: move.to };
    reg.pendingRenames.set(key, rename);
    applyMove(reg, "note", move.from, move.to);
    reg.host?.notePathChanged(move.docId, move.from, move.to);
    moves.push({ move, key, rename });
  }
  if (moves.length === 0) return [];
  const first = moves[0].move;
  console.warn(
    `[registry] followed ${moves.length} note move${moves.length === 1 ? "" : "s"} made outside the app (${first.from} -> ${first.to}${moves.length > 1 ? ", …" : ""})`,
  );
  await reg.flushCheckpoint();
  if (reg.stopRun() || reg.serverVaultId !== vaultId) return moves.map((m) => m.move);
  await runPool(
    moves,
    async ({ key, rename }) => {
      try {
        await sendRename(reg, rename);
      } catch (e) {
        // pending: the next pass sends it again, or settles a refusal
        console.warn(`[registry] updateNote failed`, rename.from, e);
        return;
      }
      if (!reg.stopRun() && reg.serverVaultId === vaultId) confirmRename(reg, key, rename);
    },
    { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun, signal: reg.signal },
  );
  return moves.map((m) => m.move);
}

// Folders moved with nobody told, followed before the pass applies the
// server's folders: otherwise the server's folder would be made again at its
// old place and each note registered anew in the new one. Answers the keys of
// the moves the server took, for the pass to drop once it is done reading
// its listing (which still shows the old places).
export async function followUnreportedFolderMoves(
  reg: RegistryContext,
  vaultId: string,
  serverFolders: readonly ServerFolder[],
  split: SplitTree,
): Promise<string[]> {
  if (reg.baselineVaultId !== vaultId) return [];
  const localFolders = new Set(split.folders.map((f) => f.path));
  const serverPaths = new Set(serverFolders.map((f) => f.path));
  const missing = new Map<string, string>();
  for (const f of serverFolders) {
    if (!localFolders.has(f.path) && reg.folderByPath.get(f.path) === f.id && !reg.isPendingSource(f.path)) missing.set(f.path, f.id);
  }
  if (missing.size === 0) return [];
  const appeared = [...localFolders].filter((p) => !reg.folderByPath.has(p) && !serverPaths.has(p) && !reg.isPendingTarget(p));
  const pairs = pairMovedFolders({ missing, appeared, mappedNotes: [...reg.byPath.keys()], localNotes: new Set(split.notes) });
  if (pairs.length === 0) return [];

  const sent: Array<{ key: string; rename: PendingRename }> = [];
  for (const pair of pairs) {
    const key = `folder:${pair.id}`;
    const rename: PendingRename = { kind: "folder", id: pair.id, from: reg.pendingRenames.get(key)?.from ?? pair.from, to: pair.to };
    const notes = [...reg.byPath].filter(([p]) => isAtOrBelow(p, pair.from)).map(([p, m]) => [p, m.docId] as const);
    reg.pendingRenames.set(key, rename);
    applyMove(reg, "folder", pair.from, pair.to);
    for (const [p, docId] of notes) reg.host?.notePathChanged(docId, p, pair.to + p.slice(pair.from.length));
    console.warn(`[registry] the folder ${pair.from} was moved to ${pair.to} outside the app; followed as a move`);
    sent.push({ key, rename });
  }
  await reg.flushCheckpoint();
  if (reg.stopRun() || reg.serverVaultId !== vaultId) return [];
  const landed: string[] = [];
  // one at a time: a folder's move may change the place of the next one's parent
  for (const { key, rename } of sent) {
    try {
      await sendRename(reg, rename);
    } catch (e) {
      console.warn(`[registry] updateFolder failed`, rename.from, e);
      continue;
    }
    if (reg.stopRun() || reg.serverVaultId !== vaultId) break;
    landed.push(key);
  }
  return landed;
}
