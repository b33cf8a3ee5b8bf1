// The pass's fallback for moves nobody reported: the pairs found among the
// notes missing on disk and the notes not yet registered are followed as
// moves (the server note is renamed and keeps its document) instead of the
// old path being written back and the new one registered as a second note.
import { readNote } from "../commands";
import { pairMovedNotes, type AppearedNote, type MissingNote, type MovedNote } from "./movedNotePairs";
import { applyMove, confirmRename, sendRename } from "./registryOps";
import { REGISTRY_POOL_SIZE, runPool } from "./runPool";
import type { PendingRename, VaultRegistry } from "./vaultRegistry";

export interface MoveSearch {
  // mapped paths of this pass that are not on disk
  missing: ReadonlyArray<{ path: string; docId: string }>;
  // local notes the pass would register, with their local identifiers
  appeared: ReadonlyArray<{ path: string; localId: string | null }>;
}

// Answers the moves it applied to the maps; each is sent to the server, and
// one the server does not take now stays pending for the next pass.
export async function followUnreportedMoves(reg: VaultRegistry, vaultId: string, search: MoveSearch): Promise<MovedNote[]> {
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
      { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun },
    );
    await runPool(
      restAppeared,
      async (a) => {
        a.text = await readNote(a.path, epoch);
      },
      { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun },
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
    { concurrency: REGISTRY_POOL_SIZE, shouldStop: reg.stopRun },
  );
  return moves.map((m) => m.move);
}
