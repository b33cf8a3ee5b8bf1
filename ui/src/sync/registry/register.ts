// A note or folder this device made, registered with the server. Each gives
// up without touching the maps when its vault scope ended or the registry
// was bound to another server vault while the call was under way.
import { ApiError } from "../../server/apiError";
import { docIdOf } from "../../server/records";
import { errorCode, failureReason } from "../core/retry";
import type { DocMapping } from "../syncManager";
import type { RegistryContext } from "./context";
import { parentPath } from "./tree";

// The code a failed registration is recorded with: a 409 without a code is a
// document id the server already holds.
export function registrationCode(error: unknown): string | null {
  const code = errorCode(error);
  if (code === null && error instanceof ApiError && error.status === 409) return "doc_id_conflict";
  return code;
}

export const gaveUp = (reg: RegistryContext, vaultId: string) => reg.isStale() || reg.serverVaultId !== vaultId;

export async function registerNote(
  reg: RegistryContext,
  path: string,
  title: string,
  docId: string | null,
): Promise<DocMapping | null> {
  if (reg.isStale() || !reg.serverVaultId) return null;
  const existing = reg.getMapping(path);
  if (existing) return existing;
  const vaultId = reg.serverVaultId;
  let answer: Record<string, unknown>;
  try {
    answer = await reg.api.createNote({
      vaultId,
      relPath: path,
      title,
      folderId: reg.getFolderId(parentPath(path)),
      docId,
    });
  } catch (e) {
    if (gaveUp(reg, vaultId)) return null;
    reg.recordFailure({ kind: "note", path, docId, reason: failureReason(e), code: registrationCode(e) });
    return null;
  }
  if (gaveUp(reg, vaultId)) return null;
  const id = docIdOf(answer);
  if (typeof id !== "string" || id === "") {
    reg.recordFailure({ kind: "note", path, docId, reason: "the server answered without a document id", code: null });
    return null;
  }
  reg.setMapping(path, id, vaultId);
  reg.persist();
  return { vaultId, docId: id };
}

// Moves sent side by side may need the same new folder: it is created once.
export function registerFolder(reg: RegistryContext, path: string, name: string): Promise<string | null> {
  const under = reg.foldersRegistering.get(path);
  if (under) return under;
  const call = createFolderOnce(reg, path, name).finally(() => {
    if (reg.foldersRegistering.get(path) === call) reg.foldersRegistering.delete(path);
  });
  reg.foldersRegistering.set(path, call);
  return call;
}

async function createFolderOnce(reg: RegistryContext, path: string, name: string): Promise<string | null> {
  if (reg.isStale() || !reg.serverVaultId) return null;
  const existing = reg.getFolderId(path);
  if (existing) return existing;
  const vaultId = reg.serverVaultId;
  let answer: { id?: unknown };
  try {
    answer = await reg.api.createFolder({ vaultId, name, path, parentId: reg.getFolderId(parentPath(path)) });
  } catch (e) {
    if (gaveUp(reg, vaultId)) return null;
    reg.recordFailure({ kind: "folder", path, docId: null, reason: failureReason(e), code: errorCode(e) });
    return null;
  }
  if (gaveUp(reg, vaultId)) return null;
  if (typeof answer?.id !== "string" || answer.id === "") {
    reg.recordFailure({ kind: "folder", path, docId: null, reason: "the server answered without a folder id", code: null });
    return null;
  }
  reg.folderByPath.set(path, answer.id);
  reg.persist();
  return answer.id;
}
