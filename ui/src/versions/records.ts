// The server's note versions and checkpoints as the screens read them; a
// field may come in camelCase or snake_case.
import { fieldOf, type Json } from "../server/records";

const text = (v: unknown): string | null => (typeof v === "string" ? v : null);
const idText = (v: unknown): string => (typeof v === "string" || typeof v === "number" ? String(v) : "");

export interface NoteVersion {
  id: string | number;
  createdAt: string | null;
  authorName: string | null;
  authorId: string | null;
  cause: string;
  size: number | null;
  sha256: string | null;
}

export function readVersion(r: Json): NoteVersion {
  const id = r.id;
  const size = fieldOf(r, "size");
  return {
    id: typeof id === "number" ? id : idText(id),
    createdAt: text(fieldOf(r, "createdAt", "created_at")),
    authorName: text(fieldOf(r, "authorName", "author_name")),
    authorId: text(fieldOf(r, "authorId", "author_id")),
    cause: text(fieldOf(r, "cause")) ?? "",
    size: typeof size === "number" ? size : null,
    sha256: text(fieldOf(r, "sha256")),
  };
}

export interface Checkpoint {
  id: string;
  label: string | null;
  kind: string;
  createdAt: string | null;
  noteCount: number;
  createdByName: string | null;
}

export function readCheckpoint(r: Json): Checkpoint {
  const count = fieldOf(r, "noteCount", "note_count");
  return {
    id: idText(r.id),
    label: text(fieldOf(r, "label")),
    kind: text(fieldOf(r, "kind")) ?? "",
    createdAt: text(fieldOf(r, "createdAt", "created_at")),
    noteCount: typeof count === "number" ? count : 0,
    createdByName: text(fieldOf(r, "createdByName", "created_by_name")),
  };
}

export interface RevertResult {
  docsChanged: number;
  docsRestored: number;
  docsDeleted: number;
  skipped: number;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const length = (v: unknown) => (Array.isArray(v) ? v.length : 0);

export function readRevertResult(r: unknown): RevertResult {
  const o = (r && typeof r === "object" ? r : {}) as Json;
  return {
    docsChanged: count(fieldOf(o, "docsChanged", "docs_changed")),
    docsRestored: count(fieldOf(o, "docsRestored", "docs_restored")),
    docsDeleted: count(fieldOf(o, "docsDeleted", "docs_deleted")),
    skipped: length(fieldOf(o, "docsSkipped", "docs_skipped")) + length(fieldOf(o, "foldersSkipped", "folders_skipped")),
  };
}
