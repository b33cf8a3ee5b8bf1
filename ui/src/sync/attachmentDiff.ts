// What an attachment pass transfers, decided by content alone: a local file
// whose hash the server lacks goes up, a server blob whose hash no local file
// has comes down. A download never replaces a file: a local file at the
// blob's path holds content the server lacks (its upload failed or is still
// to come), and two blobs at one path would otherwise take turns on disk.

export interface AttachmentEntry {
  relPath: string;
  size: number;
  sha256: string;
}

export interface ServerBlob {
  id: string;
  relPath: string;
  sha256: string;
}

export interface AttachmentDiff {
  toUpload: AttachmentEntry[];
  toDownload: ServerBlob[];
  // blobs to download whose path a local file (or an earlier blob) already takes
  taken: ServerBlob[];
}

export function isAttachmentPath(path: string): boolean {
  if (path === "") return false;
  const segments = path.split(/[/\\]/);
  if (segments.length < 2 || segments[0] !== "attachments") return false;
  return segments.every((s) => s !== "" && !s.startsWith("."));
}

export const ATTACHMENT_MIME_TYPES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  jfif: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  svg: "image/svg+xml",
  bmp: "image/bmp",
  ico: "image/x-icon",
  avif: "image/avif",
  heic: "image/heic",
  heif: "image/heif",
  tiff: "image/tiff",
  tif: "image/tiff",
  pdf: "application/pdf",
  txt: "text/plain",
  csv: "text/csv",
  json: "application/json",
  zip: "application/zip",
  mp3: "audio/mpeg",
  mp4: "video/mp4",
  mov: "video/quicktime",
  wav: "audio/wav",
};

// By the text after the last "." in lower case; a path without "." is
// looked up whole.
export function attachmentMimeType(path: string): string {
  const ext = path.slice(path.lastIndexOf(".") + 1).toLowerCase();
  return Object.hasOwn(ATTACHMENT_MIME_TYPES, ext) ? ATTACHMENT_MIME_TYPES[ext] : "application/octet-stream";
}

export function diffAttachments(local: readonly AttachmentEntry[], server: readonly ServerBlob[]): AttachmentDiff {
  const localHashes = new Set(local.map((e) => e.sha256));
  const serverHashes = new Set(server.map((b) => b.sha256));
  const occupied = new Set(local.map((e) => e.relPath));
  const diff: AttachmentDiff = { toUpload: local.filter((e) => !serverHashes.has(e.sha256)), toDownload: [], taken: [] };
  for (const blob of server) {
    if (!blob.sha256 || !blob.relPath || !isAttachmentPath(blob.relPath) || localHashes.has(blob.sha256)) continue;
    if (occupied.has(blob.relPath)) {
      diff.taken.push(blob);
      continue;
    }
    occupied.add(blob.relPath);
    diff.toDownload.push(blob);
  }
  return diff;
}

const text = (v: unknown) => (typeof v === "string" ? v : "");

// Readers of the native listing and of the server's blob records; records
// without the fields a pass relies on are left out.
export function attachmentEntryOf(raw: unknown): AttachmentEntry | null {
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  const relPath = text(r.relPath);
  const sha256 = text(r.sha256);
  if (!relPath || !sha256) return null;
  return { relPath, size: typeof r.size === "number" ? r.size : 0, sha256 };
}

export function serverBlobOf(raw: unknown): ServerBlob | null {
  if (typeof raw !== "object" || raw === null) return null;
  const r = raw as Record<string, unknown>;
  const id = typeof r.id === "number" ? String(r.id) : text(r.id);
  if (!id) return null;
  return { id, relPath: text(r.relPath ?? r.rel_path), sha256: text(r.sha256) };
}
