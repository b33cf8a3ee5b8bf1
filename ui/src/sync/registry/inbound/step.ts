// The server's structural changes carried out on disk, strictly in order:
// folders, moves, trash, folder removals. What to do comes from the pure
// plan; this only moves files, after the document behind each one is
// released, and records what it could not do.
import { deleteFolderIfEmpty, ensureFolder, isVaultMismatch, readNote, renamePath, trashNote } from "../../../commands";
import { planInbound, type InboundPlan, type LocalNotes } from "./plan";
import { failureReason } from "../../core/retry";
import type { ServerFolder, ServerNote } from "../serverView";
import type { ServerSide } from "../listingMemo";
import type { SplitTree } from "../tree";
import { trashStamp } from "../../../commands/trashStamp";
import type { RegistryContext } from "../context";
import { foldersKey, sameItems, sameStamp, stampOf, type StateStamp } from "../stateStamp";

export interface TitleEntry {
  id?: string | null;
  path: string;
  title?: string | null;
}

export interface InboundInput {
  vaultId: string;
  split: SplitTree;
  // the split's notes as a set
  onDisk: ReadonlySet<string>;
  // what the pass read of `notes`
  server: ServerSide;
  titles: readonly TitleEntry[];
  folders: readonly ServerFolder[];
  notes: readonly ServerNote[];
  noteTombstones: readonly unknown[] | null;
  folderTombstones: readonly unknown[] | null;
}

export interface InboundResult {
  changedDisk: boolean;
  suppress: Set<string>;
}

export const ORPHAN_REASONS = {
  revoked: "access was removed, but this device never confirmed its content upstream — left on disk",
  deleted: "deleted on the server, but this device never confirmed its content — left on disk",
} as const;

const idSet = (list: readonly unknown[] | null): Set<string> | null =>
  list === null ? null : new Set(list.filter((x): x is string => typeof x === "string"));

// A failed read counts as not blank: the file is kept. A vault that changed
// under the read is passed on, to end the step.
async function isEmptyOnDisk(path: string, epoch: number | null): Promise<boolean> {
  try {
    return (await readNote(path, epoch)).trim() === "";
  } catch (e) {
    if (isVaultMismatch(e)) throw e;
    return false;
  }
}

// Document id -> local path: each local note the registry maps within this
// vault under its document, then the index's identifiers of the local notes
// not mapped so. The mapped part is read from the registry's maps as the
// plan asks for each document, not copied: a large vault's pass visits every
// document once anyway. The maps hold one path per document and one
// document per path.
function localSide(reg: RegistryContext, input: InboundInput): LocalNotes {
  const onDisk = input.onDisk;
  const mappedAt = (docId: string): string | undefined => {
    const path = reg.byDocId.get(docId);
    if (path === undefined || !onDisk.has(path)) return undefined;
    const m = reg.byPath.get(path);
    return m !== undefined && m.docId === docId && m.vaultId === input.vaultId ? path : undefined;
  };
  const unmapped = new Map<string, string>();
  for (const t of input.titles) {
    if (typeof t.id !== "string" || t.id === "" || reg.byPath.get(t.path)?.vaultId === input.vaultId) continue;
    if (onDisk.has(t.path) && !unmapped.has(t.id) && mappedAt(t.id) === undefined) unmapped.set(t.id, t.path);
  }
  return {
    get: (docId) => mappedAt(docId) ?? unmapped.get(docId),
    *values() {
      for (const path of input.split.notes) {
        const m = reg.byPath.get(path);
        if (m !== undefined && mappedAt(m.docId) === path) yield path;
      }
      yield* unmapped.values();
    },
  };
}

// What the last plan with nothing to do was made from. The listing memo
// hands back the same collections for an unchanged listing and tree, so an
// idle pass of a large vault tells by identity and the registry's stamp that
// the plan would be empty again, without visiting every document.
interface QuietInputs {
  stamp: StateStamp;
  vaultId: string;
  server: ServerSide;
  onDisk: ReadonlySet<string>;
  folders: string;
  localFolders: string;
  noteTombstones: readonly unknown[] | null;
  folderTombstones: readonly unknown[] | null;
}

const quietPlans = new WeakMap<RegistryContext, QuietInputs>();

function quietInputs(reg: RegistryContext, input: InboundInput): QuietInputs | null {
  // the titles name notes not mapped yet, which the stamp does not cover
  const stamp = input.titles.length === 0 ? stampOf(reg) : null;
  if (stamp === null) return null;
  return {
    stamp,
    vaultId: input.vaultId,
    server: input.server,
    onDisk: input.onDisk,
    folders: foldersKey(input.folders),
    localFolders: foldersKey(input.split.folders),
    noteTombstones: input.noteTombstones,
    folderTombstones: input.folderTombstones,
  };
}

const sameQuiet = (a: QuietInputs | undefined, b: QuietInputs | null): boolean =>
  a !== undefined &&
  b !== null &&
  sameStamp(a.stamp, b.stamp) &&
  a.vaultId === b.vaultId &&
  a.server === b.server &&
  a.onDisk === b.onDisk &&
  a.folders === b.folders &&
  a.localFolders === b.localFolders &&
  sameItems(a.noteTombstones, b.noteTombstones) &&
  sameItems(a.folderTombstones, b.folderTombstones);

const emptyPlan = (plan: InboundPlan): boolean =>
  plan.createFolders.length === 0 &&
  plan.removeFolders.length === 0 &&
  plan.renames.length === 0 &&
  plan.trash.length === 0 &&
  plan.suppress.size === 0 &&
  plan.forget.length === 0 &&
  plan.rejected.length === 0;

export async function applyInbound(reg: RegistryContext, input: InboundInput): Promise<InboundResult> {
  const result: InboundResult = { changedDisk: false, suppress: new Set() };
  // Without a baseline for this vault, nothing the server did can be told
  // apart from what this device never had: apply nothing.
  if (reg.baselineVaultId !== input.vaultId) return result;

  const quiet = quietInputs(reg, input);
  if (sameQuiet(quietPlans.get(reg), quiet)) return result;
  quietPlans.delete(reg);
  const local = localSide(reg, input);
  const plan = planInbound({
    server: input.server.paths,
    local,
    // read only while the plan is made, before the step changes it
    baseline: reg.baselineDocs,
    tombstones: idSet(input.noteTombstones),
    serverFolders: new Set(input.folders.map((f) => f.path)),
    localFolders: new Set(input.split.folders.map((f) => f.path)),
    folderTombstones: idSet(input.folderTombstones),
    localFolderIds: new Map(reg.folderByPath),
    serverFolderPaths: new Map(input.folders.map((f) => [f.id, f.path])),
  });
  // an empty plan changes nothing: the next one made from the same inputs is empty too
  if (quiet !== null && emptyPlan(plan)) quietPlans.set(reg, quiet);
  result.suppress = plan.suppress;
  for (const docId of plan.forget) reg.baselineDocs.delete(docId);
  for (const r of plan.rejected) {
    reg.recordFailure({ kind: "inbound", path: r.path, docId: r.docId ?? null, reason: r.reason, code: null });
  }

  const epoch = reg.epoch;
  for (const path of plan.createFolders) {
    if (reg.stopRun()) return result;
    try {
      await ensureFolder(path, epoch);
      result.changedDisk = true;
    } catch (e) {
      if (isVaultMismatch(e)) return result;
      reg.recordFailure({ kind: "inbound", path, docId: null, reason: failureReason(e), code: null });
    }
  }

  for (const move of plan.renames) {
    if (reg.stopRun()) return result;
    // The watcher may report this rename before the command answers, and
    // the pass maps the new path only later: until then the old path is
    // marked, or its removal would be taken for another program's move and
    // sent back to the server, over any newer move made there meanwhile.
    reg.inboundMoving.add(move.from);
    try {
      await reg.host?.releaseDoc(move.docId);
      if (reg.stopRun()) return result;
      await renamePath(move.from, move.to, epoch);
      result.changedDisk = true;
      const mapping = reg.byPath.get(move.from);
      if (mapping?.docId === move.docId) {
        reg.removeMapping(move.from);
        reg.setMapping(move.to, move.docId, mapping.vaultId);
      }
      reg.host?.notePathChanged(move.docId, move.from, move.to);
    } catch (e) {
      if (isVaultMismatch(e)) return result;
      reg.recordFailure({ kind: "inbound", path: move.to, docId: move.docId, reason: failureReason(e), code: null });
    } finally {
      reg.inboundMoving.delete(move.from);
    }
  }

  const stamp = trashStamp();
  for (const entry of plan.trash) {
    if (reg.stopRun()) return result;
    if (!reg.pushed.has(entry.docId)) {
      let blank: boolean;
      try {
        blank = await isEmptyOnDisk(entry.path, epoch);
      } catch {
        return result;
      }
      if (reg.stopRun()) return result;
      if (!blank) {
        reg.recordFailure({
          kind: "orphan",
          path: entry.path,
          docId: entry.docId,
          reason: ORPHAN_REASONS[entry.reason],
          code: null,
        });
        continue;
      }
    }
    try {
      await reg.host?.releaseDoc(entry.docId);
      if (reg.stopRun()) return result;
      const movedTo = await trashNote(entry.path, stamp, epoch);
      result.changedDisk = true;
      reg.baselineDocs.delete(entry.docId);
      reg.host?.noteRemoved(entry.docId, entry.path, movedTo, entry.reason);
    } catch (e) {
      if (isVaultMismatch(e)) return result;
      reg.recordFailure({ kind: "inbound", path: entry.path, docId: entry.docId, reason: failureReason(e), code: null });
    }
  }

  for (const path of plan.removeFolders) {
    if (reg.stopRun()) return result;
    try {
      if ((await deleteFolderIfEmpty(path, epoch)) === true) result.changedDisk = true;
    } catch (e) {
      if (isVaultMismatch(e)) return result;
      reg.recordFailure({ kind: "inbound", path, docId: null, reason: failureReason(e), code: null });
    }
    // forgotten even when it stays: a later pass registers it again as a local folder
    reg.folderByPath.delete(path);
  }

  const folderTombstones = idSet(input.folderTombstones);
  if (folderTombstones) {
    for (const [path, id] of [...reg.folderByPath]) if (folderTombstones.has(id)) reg.folderByPath.delete(path);
  }
  return result;
}
