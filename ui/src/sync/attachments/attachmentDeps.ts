// The attachment reconciler's reach: the disk through the native commands,
// pinned to the sync scope's epoch, and the server vault's blobs through the
// server client.
import { listAttachments, readBinaryFile, writeBinaryFile } from "../../commands/commands";
import { showToast } from "../../components/toast/toastStore";
import type { ServerClient } from "../../server/ServerClient";
import { attachmentEntryOf, serverBlobOf, type AttachmentEntry, type ServerBlob } from "./attachmentDiff";
import type { AttachmentDeps, SyncedDigests } from "./attachmentReconciler";
import { lastSegment } from "../core/paths";
import type { VaultScope } from "../core/vaultScope";

export type BlobApi = Pick<ServerClient, "listVaultBlobs" | "uploadBlob" | "downloadBlob">;

const present = <T>(v: T | null): v is T => v !== null;

// `synced`: where the record of what this device last synced is kept (the
// registry's checkpoint); absent, it lasts as long as the reconciler.
export function attachmentDeps(api: BlobApi, scope: VaultScope, vaultId: string, synced?: SyncedDigests): AttachmentDeps {
  const epoch = scope.vaultEpoch;
  return {
    synced,
    notify: (text) => void showToast(text, "neutral"),
    isCurrent: () => scope.isCurrent(),
    listLocal: async (): Promise<AttachmentEntry[]> => (await listAttachments(epoch)).map(attachmentEntryOf).filter(present),
    listServer: async (): Promise<ServerBlob[]> => (await api.listVaultBlobs(vaultId)).map(serverBlobOf).filter(present),
    readLocal: (relPath) => readBinaryFile(relPath, epoch),
    writeLocal: (relPath, bytes) => writeBinaryFile(relPath, bytes, epoch),
    uploadServer: (relPath, bytes, mime) =>
      api.uploadBlob({ vaultId, relPath, bytes, mime, fileName: lastSegment(relPath) }),
    downloadServer: (id) => api.downloadBlob(id),
  };
}
