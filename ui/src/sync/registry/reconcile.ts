// Binding a vault to its server vault: the full tree, the stored
// checkpoint (used only when it names the vault chosen now), the server
// vault of the organisation (created when there is none), the starter
// content for a vault empty on both sides, then the first pass.
import { getVaultConfig } from "../../commands";
import { errorText } from "../../server/apiError";
import { organizationIdOf } from "../../server/records";
import { writeStarterContent } from "../../starter";
import { CountedMap, CountedSet } from "./countedCollections";
import { parseCheckpoint, type StoredCheckpoint } from "./checkpoint";
import { syncStructure } from "./pass";
import { splitTree } from "./tree";
import type { RegistryContext } from "./context";

export interface ReconcileRequest {
  organizationId: string;
  vaultName: string;
  seedIfEmpty?: boolean;
}

// An empty answer, a failed read or text that is not JSON is an empty checkpoint.
async function loadConfig(reg: RegistryContext): Promise<StoredCheckpoint> {
  try {
    await reg.closingWrite;
    return parseCheckpoint(await getVaultConfig(reg.epoch));
  } catch {
    return parseCheckpoint(null);
  }
}

export async function reconcileVault(reg: RegistryContext, request: ReconcileRequest): Promise<{ seeded: boolean }> {
  const stale = { seeded: false };
  reg.bound = reg.scopes.current();
  reg.organizationId = request.organizationId;
  reg.server = reg.api.getBaseUrl();
  reg.failed = [];
  reg.newCheckpointer();
  reg.sink.phase("registering", 0);

  const moves = reg.localMoves;
  let tree = await reg.readFullTree();
  if (reg.isStale()) return stale;
  const config = await loadConfig(reg);
  if (reg.isStale()) return stale;
  reg.tuneCheckpointBatch(config.docs.length);

  const vaults = (await reg.api.listVaults()).filter((v) => organizationIdOf(v) === request.organizationId);
  if (reg.isStale()) return stale;
  let chosen = vaults.find((v) => v.id === config.serverVaultId)?.id ?? vaults[0]?.id ?? null;
  if (!chosen) {
    try {
      chosen = (await reg.api.createVault({ name: request.vaultName, organizationId: request.organizationId })).id;
    } catch (e) {
      throw new Error(`No accessible note collection in this vault yet. ${errorText(e)}`);
    }
    if (reg.isStale()) return stale;
    if (typeof chosen !== "string" || chosen === "") {
      throw new Error("No accessible note collection in this vault yet. The server answered without a vault id");
    }
  }

  reg.serverVaultId = chosen;
  if (reg.bound) reg.bound.serverVaultId = chosen;
  reg.baselineDocs = new CountedMap();
  reg.baselineVaultId = null;
  reg.pushed = new CountedSet();
  reg.pendingRenames = new Map();
  reg.syncedAttachments = new CountedMap(config.serverVaultId === chosen ? config.attachments : undefined);
  reg.localBases = new CountedMap();
  reg.createdHere = new CountedSet();
  reg.filesAgreedAt = null;
  if (config.serverVaultId === chosen) {
    // An older build kept no such moment: every file is compared once, as
    // if nothing had been agreed since the beginning.
    reg.filesAgreedAt = config.filesAgreedAt ?? 0;
    for (const d of config.pushed) reg.pushed.add(d);
    for (const [docId, base] of config.localBases ?? []) reg.localBases.set(docId, base);
    for (const docId of config.createdHere ?? []) if (!reg.pushed.has(docId)) reg.createdHere.add(docId);
    if (config.baseline !== null) {
      for (const [docId, path] of config.baseline) reg.baselineDocs.set(docId, path);
      reg.baselineVaultId = chosen;
    }
    for (const [path, docId] of config.docs) reg.setMapping(path, docId, chosen);
    for (const [path, id] of config.folders) reg.folderByPath.set(path, id);
    // moves made before the last close that the server never confirmed: the
    // pass below sends them again before it reads anything as new or missing
    reg.pendingRenames = new Map(config.pendingRenames.map((r) => [`${r.kind}:${r.id}`, r]));
  }

  const notes = await reg.api.listNotes(chosen);
  if (reg.isStale()) return stale;

  let seeded = false;
  if (request.seedIfEmpty === true && notes.length === 0) {
    const local = splitTree(tree);
    if (local.notes.length === 0 && local.folders.length === 0) {
      await writeStarterContent(reg.epoch);
      seeded = true;
      if (reg.isStale()) return stale;
      tree = await reg.readFullTree();
      if (reg.isStale()) return stale;
    }
  }

  await syncStructure(reg, chosen, tree, moves);
  if (reg.isStale()) return stale;
  return { seeded };
}
