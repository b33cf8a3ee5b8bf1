// The server's note versions and checkpoints as the screens read them; a
// field may come in camelCase or snake_case.
type Json = Record<string, unknown>;

function first(r: Json, ...names: string[]): unknown {
  for (const n of names) if (r[n] !== undefined && r[n] !== null) return r[n];
  return undefined;
}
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
  const size = first(r, "size");
  return {
    id: typeof id === "number" ? id : idText(id),
    createdAt: text(first(r, "createdAt", "created_at")),
    authorName: text(first(r, "authorName", "author_name")),
    authorId: text(first(r, "authorId", "author_id")),
    cause: text(first(r, "cause")) ?? "",
    size: typeof size === "number" ? size : null,
    sha256: text(first(r, "sha256")),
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
  const count = first(r, "noteCount", "note_count");
  return {
    id: idText(r.id),
    label: text(first(r, "label")),
    kind: text(first(r, "kind")) ?? "",
    createdAt: text(first(r, "createdAt", "created_at")),
    noteCount: typeof count === "number" ? count : 0,
    createdByName: text(first(r, "createdByName", "created_by_name")),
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
    docsChanged: count(first(o, "docsChanged", "docs_changed")),
    docsRestored: count(first(o, "docsRestored", "docs_restored")),
    docsDeleted: count(first(o, "docsDeleted", "docs_deleted")),
    skipped: length(first(o, "docsSkipped", "docs_skipped")) + length(first(o, "foldersSkipped", "folders_skipped")),
  };
}
