// The registry checkpoint: the whole content of the vault settings file of a
// synced vault. Its first three keys are the stamp by which the organisation
// screens recognise a bound folder, so the key order is part of the format.
import { setVaultConfig } from "../../commands/commands";
import { isVaultMismatch } from "../../commands/vaultMismatch";
import { CheckpointWriter, checkpointBatchSize, checkpointDelayMs, type CheckpointWriterOptions } from "./checkpointWriter";
import { changeClock, serialOf } from "./countedCollections";
import { basesFromRecord } from "../core/localBases";
import type { VaultScope } from "../core/vaultScope";

export interface RegistryCheckpoint {
  organizationId?: string;
  server?: string;
  serverVaultId?: string;
  docs?: Record<string, string>;
  folders?: Record<string, string>;
  pushed?: string[];
  baseline?: Record<string, string>;
  // moves this device made that the server has not confirmed; absent when none
  pendingRenames?: PendingRename[];
  // attachment path -> its digest when this device last agreed with the server
  attachments?: Record<string, string>;
  localBases?: Record<string, string>;
  // documents this device registered as new and has not pushed yet; absent when none
  createdHere?: string[];
  // ms since the epoch: the last moment this device knew its note files and
  // their documents agreed; a file changed later is compared at start
  filesAgreedAt?: number;
}

// A move the server has not taken yet. The maps already show `to`; until the
// server agrees, passes read the server's `from` as `to`, so the note is
// neither written back at `from` nor registered a second time at `to`.
export interface PendingRename {
  kind: "note" | "folder";
  id: string;
  from: string;
  to: string;
}

// The registry's fields a checkpoint is built from. A null leaves its key out.
export interface CheckpointFields {
  organizationId: string | null;
  server: string | null;
  serverVaultId: string | null;
  // path -> mapping, in mapping order
  byPath: ReadonlyMap<string, { docId: string }>;
  folderByPath: ReadonlyMap<string, string>;
  pushed: Iterable<string>;
  // document id -> path at the end of the last complete pass; null when there is none
  baselineDocs: ReadonlyMap<string, string> | null;
  pendingRenames: Iterable<PendingRename>;
  // left out when absent or empty
  attachments?: ReadonlyMap<string, string>;
  // document id -> the text this device's unjoined changes were made from
  localBases?: ReadonlyMap<string, string>;
  // those not pushed are kept; left out when there are none
  createdHere?: ReadonlySet<string>;
  // left out when null
  filesAgreedAt?: number | null;
}

// Built key by key: JSON.stringify would keep the nulls.
export function configSnapshot(fields: CheckpointFields): RegistryCheckpoint {
  const out: RegistryCheckpoint = {};
  if (fields.organizationId !== null) out.organizationId = fields.organizationId;
  if (fields.server !== null) out.server = fields.server;
  if (fields.serverVaultId !== null) out.serverVaultId = fields.serverVaultId;
  out.docs = Object.fromEntries([...fields.byPath].map(([path, m]) => [path, m.docId]));
  out.folders = Object.fromEntries(fields.folderByPath);
  out.pushed = [...fields.pushed];
  if (fields.baselineDocs !== null) out.baseline = Object.fromEntries(fields.baselineDocs);
  const renames = [...fields.pendingRenames].map(({ kind, id, from, to }) => ({ kind, id, from, to }));
  if (renames.length > 0) out.pendingRenames = renames;
  if (fields.attachments && fields.attachments.size > 0) out.attachments = Object.fromEntries(fields.attachments);
  if (fields.localBases && fields.localBases.size > 0) out.localBases = Object.fromEntries(fields.localBases);
  if (fields.createdHere && fields.createdHere.size > 0) {
    // a pushed note's mark matters no more once this device has its document
    const pushed = new Set(fields.pushed);
    const created = [...fields.createdHere].filter((docId) => !pushed.has(docId));
    if (created.length > 0) out.createdHere = created;
  }
  if (typeof fields.filesAgreedAt === "number") out.filesAgreedAt = fields.filesAgreedAt;
  return out;
}

export const checkpointText = (snapshot: RegistryCheckpoint) => JSON.stringify(snapshot);

// Everything a checkpoint of these fields is made of, as one short text:
// while it stays the same, so does the checkpoint. The collections are known
// by their serial and the clock of their changes, the few pending moves by
// their content (they are changed in place). Null when a collection does not
// count its changes: then the checkpoint has to be built to be known.
export function checkpointStamp(fields: CheckpointFields): string | null {
  const collections = [
    fields.byPath,
    fields.folderByPath,
    fields.pushed,
    fields.baselineDocs,
    fields.attachments,
    fields.localBases,
    fields.createdHere,
  ];
  const serials: number[] = [];
  for (const c of collections) {
    const serial = c === null || c === undefined ? 0 : serialOf(c);
    if (serial === null) return null;
    serials.push(serial);
  }
  const renames = [...fields.pendingRenames].map(({ kind, id, from, to }) => [kind, id, from, to]);
  return JSON.stringify([changeClock(), fields.organizationId, fields.server, fields.serverVaultId, fields.filesAgreedAt ?? null, serials, renames]);
}

// Writes the checkpoint into the bound scope's vault, or nothing: not for a
// registry without a server vault, not for one never bound, and not once its
// scope has ended (the file would land in whatever vault is open now). A
// vault that changed under the call ends the write quietly; any other
// failure is thrown for the writer to keep its state dirty.
export async function writeCheckpoint(
  bound: VaultScope | null,
  snapshot: RegistryCheckpoint,
  setConfig: (content: string, epoch: number | null) => Promise<unknown> = setVaultConfig,
  text: (snapshot: RegistryCheckpoint) => string = checkpointText,
): Promise<boolean> {
  if (!snapshot.serverVaultId || bound === null || !bound.isCurrent()) return false;
  try {
    await setConfig(text(snapshot), bound.vaultEpoch);
    return true;
  } catch (error) {
    if (isVaultMismatch(error)) return false;
    throw error;
  }
}

// The last write of a registry whose scope is ending: decided while the
// scope is still current, and pinned to its vault's epoch, so that it lands
// in that vault or nowhere even after the scope has ended. Null when there is
// nothing to write or no epoch to pin it to.
export function sealedCheckpointWrite(
  bound: VaultScope | null,
  snapshot: RegistryCheckpoint,
  setConfig: (content: string, epoch: number | null) => Promise<unknown> = setVaultConfig,
  text: (snapshot: RegistryCheckpoint) => string = checkpointText,
): (() => Promise<unknown>) | null {
  if (!snapshot.serverVaultId || bound === null || !bound.isCurrent() || bound.vaultEpoch === null) return null;
  const epoch = bound.vaultEpoch;
  return async () => {
    try {
      await setConfig(text(snapshot), epoch);
    } catch (error) {
      if (!isVaultMismatch(error)) throw error;
    }
  };
}

export interface RegistryCheckpointSource {
  // the scope the registry was bound to by its last reconcile, or null
  boundScope(): VaultScope | null;
  checkpointFields(): CheckpointFields;
}

// The registry's writer: snapshots from its fields, written only while bound
// and current, batched by the number of mapped notes. A snapshot whose stamp
// has not moved is the last one again, text and all: a large vault's pass
// that changed nothing neither builds nor serialises it.
export function newRegistryCheckpointer(
  source: RegistryCheckpointSource,
  mappedNotes: number,
  options: Pick<CheckpointWriterOptions<RegistryCheckpoint>, "everyMs" | "lazyMs" | "setTimeoutImpl" | "clearTimeoutImpl"> & {
    setConfig?: (content: string, epoch: number | null) => Promise<unknown>;
  } = {},
): CheckpointWriter<RegistryCheckpoint> {
  let last: { stamp: string; snapshot: RegistryCheckpoint; text: string | null } | null = null;
  const snapshot = (): RegistryCheckpoint => {
    // fields of their own for each: an iterable among them reads only once
    const stamp = checkpointStamp(source.checkpointFields());
    if (stamp !== null && last?.stamp === stamp) return last.snapshot;
    const built = configSnapshot(source.checkpointFields());
    last = stamp === null ? null : { stamp, snapshot: built, text: null };
    return built;
  };
  const text = (s: RegistryCheckpoint): string => {
    if (last?.snapshot !== s) return checkpointText(s);
    return (last.text ??= checkpointText(s));
  };
  return new CheckpointWriter<RegistryCheckpoint>({
    lazyMs: checkpointDelayMs(mappedNotes),
    ...options,
    snapshot,
    write: (s) => writeCheckpoint(source.boundScope(), s, options.setConfig, text),
    sealWrite: (s) => sealedCheckpointWrite(source.boundScope(), s, options.setConfig, text),
    everyItems: checkpointBatchSize(mappedNotes),
  });
}

// What a stored checkpoint gives back. Only entries whose value is a
// non-empty text are taken; a checkpoint of another server vault is the
// caller's to ignore.
export interface StoredCheckpoint {
  serverVaultId: string | null;
  docs: Array<[path: string, docId: string]>;
  folders: Array<[path: string, folderId: string]>;
  pushed: string[];
  // null when the checkpoint holds no baseline
  baseline: Map<string, string> | null;
  pendingRenames: PendingRename[];
  // absent when the checkpoint holds none
  attachments?: Map<string, string>;
  // absent when there are none
  localBases?: Map<string, string>;
  // absent when there are none
  createdHere?: string[];
  // absent when the checkpoint keeps no such moment
  filesAgreedAt?: number;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isText = (v: unknown): v is string => typeof v === "string" && v.length > 0;
const textEntries = (v: unknown): Array<[string, string]> =>
  isObject(v) ? (Object.entries(v).filter(([, value]) => isText(value)) as Array<[string, string]>) : [];

const isRename = (v: unknown): v is PendingRename =>
  isObject(v) && (v.kind === "note" || v.kind === "folder") && isText(v.id) && isText(v.from) && isText(v.to) && v.from !== v.to;

// Null, unreadable text or anything but an object count as an empty checkpoint.
export function parseCheckpoint(text: string | null | undefined): StoredCheckpoint {
  let parsed: unknown = null;
  if (typeof text === "string" && text !== "") {
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = null;
    }
  }
  const record = isObject(parsed) ? parsed : {};
  const bases = basesFromRecord(record.localBases);
  const agreed = record.filesAgreedAt;
  const created = Array.isArray(record.createdHere) ? record.createdHere.filter(isText) : [];
  return {
    ...(bases.size > 0 ? { localBases: bases } : {}),
    ...(created.length > 0 ? { createdHere: created } : {}),
    ...(typeof agreed === "number" && Number.isFinite(agreed) ? { filesAgreedAt: agreed } : {}),
    serverVaultId: isText(record.serverVaultId) ? record.serverVaultId : null,
    docs: textEntries(record.docs),
    folders: textEntries(record.folders),
    pushed: Array.isArray(record.pushed) ? record.pushed.filter(isText) : [],
    baseline: isObject(record.baseline) ? new Map(textEntries(record.baseline)) : null,
    pendingRenames: Array.isArray(record.pendingRenames)
      ? record.pendingRenames.filter(isRename).map(({ kind, id, from, to }) => ({ kind, id, from, to }))
      : [],
    attachments: isObject(record.attachments) ? new Map(textEntries(record.attachments)) : undefined,
  };
}
