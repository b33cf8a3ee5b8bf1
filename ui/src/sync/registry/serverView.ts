// The server's listing as this device reads it: each note once with its id
// and path, and this device's pending moves read as already landed.
import type { FolderRecord, NoteRecord } from "../../server/records";
import { docIdOf, relPathOf } from "../../server/records";
import type { RegistryContext } from "./context";
import { rebasePath } from "./tree";

export interface ServerNote {
  docId: string;
  path: string | null;
  record: NoteRecord;
}

export interface ServerFolder {
  id: string;
  path: string;
  record: FolderRecord;
}

export function serverNotesView(reg: RegistryContext, notes: readonly NoteRecord[]): ServerNote[] {
  const out: ServerNote[] = [];
  for (const record of notes) {
    const docId = docIdOf(record);
    if (typeof docId !== "string" || docId === "") continue;
    const raw = relPathOf(record);
    out.push({ docId, path: typeof raw === "string" && raw !== "" ? pendingPath(reg, "note", docId, raw) : null, record });
  }
  return out;
}

export function serverFoldersView(reg: RegistryContext, folders: readonly FolderRecord[]): ServerFolder[] {
  const out: ServerFolder[] = [];
  for (const record of folders) {
    if (typeof record?.id !== "string" || typeof record.path !== "string" || record.path === "") continue;
    out.push({ id: record.id, path: pendingPath(reg, "folder", record.id, record.path), record });
  }
  return out;
}

function pendingPath(reg: RegistryContext, kind: "note" | "folder", id: string, serverPath: string): string {
  if (!reg.hasMovesUnderWay()) return serverPath;
  const own = reg.pendingRenames.get(`${kind}:${id}`);
  if (own && own.from === serverPath) return own.to;
  for (const p of reg.pendingRenames.values()) {
    if (p.kind !== "folder") continue;
    const moved = rebasePath(serverPath, p.from, p.to);
    if (moved !== null) return moved;
  }
  // a rename the server is still answering: the listing may predate it
  for (const p of reg.renamesUnderWay()) {
    const moved = rebasePath(serverPath, p.from, p.to);
    if (moved !== null) return moved;
  }
  return serverPath;
}
