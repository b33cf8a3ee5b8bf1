// What an attachment pass does, decided from the two listings and the digest
// each path had when this device last agreed with the server about it (the
// file it last uploaded or downloaded there). Content decides what is
// missing: a local file whose content the server lacks goes up, a server blob
// whose content no local file has comes down. At a path both sides hold with
// different content, the side that changed since the last agreement wins:
//
//   local = last synced, server other     -> the server's version replaces the file
//   server = last synced, local other     -> the local file goes up as the path's next version
//   nothing recorded, local an older
//     version of the path on the server   -> replaced (this device synced that version)
//   otherwise (both changed, or unknown)  -> both kept: the server's version is written
//                                            under a distinct name, the local file stays
//
// A local file is never written over with content it did not last sync.
import { isAttachmentPath } from "../core/paths";
import { attachmentPathRefusal } from "./attachmentPathRefusal";

export { isAttachmentPath };

export interface AttachmentEntry {
  relPath: string;
  size: number;
  sha256: string;
}

export interface ServerBlob {
  id: string;
  relPath: string;
  sha256: string;
  // the path's version number when the server gives one; else list order
  version?: number;
}

export interface Replacement {
  blob: ServerBlob;
  // what the local file must still hold when it is replaced
  localSha256: string;
}

export interface KeptBoth {
  blob: ServerBlob;
  // where the server's version goes; the local file keeps its path
  copyPath: string;
}

export interface Refusal {
  relPath: string;
  reason: string;
}

export interface AttachmentDiff {
  // next versions of held paths first, then new paths
  toUpload: AttachmentEntry[];
  toDownload: ServerBlob[];
  toReplace: Replacement[];
  keepBoth: KeptBoth[];
  // paths either side may not use, with the reason
  refused: Refusal[];
  // paths both sides agree on whose record is missing or differs
  agreed: Array<[string, string]>;
  // recorded paths that neither side holds any more
  forget: string[];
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

// A name for the server's version of a path whose local file stays: the
// stem, a marker with the version's first digest digits, the extension.
export function keptCopyPath(relPath: string, sha256: string): string {
  const slash = relPath.lastIndexOf("/");
  const folder = relPath.slice(0, slash + 1);
  const name = relPath.slice(slash + 1);
  const dot = name.lastIndexOf(".");
  const [stem, ext] = dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ""];
  const mark = ` (conflict ${sha256.slice(0, 8)})`;
  // a name over the limit loses the end of its stem, whole characters only
  let cut = [...stem];
  while (cut.length > 1 && new TextEncoder().encode(cut.join("") + mark + ext).length > 255) cut = cut.slice(0, -1);
  return `${folder}${cut.join("")}${mark}${ext}`;
}

// The server's blobs at each usable path, oldest first; the last is the
// path's content now.
function versionsByPath(server: readonly ServerBlob[], refused: Refusal[]): Map<string, ServerBlob[]> {
  const byPath = new Map<string, ServerBlob[]>();
  server.forEach((blob) => {
    const reason = !blob.sha256 ? "the blob has no digest" : attachmentPathRefusal(blob.relPath);
    if (reason) {
      refused.push({ relPath: blob.relPath, reason });
      return;
    }
    const list = byPath.get(blob.relPath) ?? [];
    list.push(blob);
    byPath.set(blob.relPath, list);
  });
  for (const list of byPath.values()) {
    // stable: without version numbers the server's order stands
    list.sort((a, b) => (a.version ?? 0) - (b.version ?? 0));
  }
  return byPath;
}

export function diffAttachments(
  local: readonly AttachmentEntry[],
  server: readonly ServerBlob[],
  synced: ReadonlyMap<string, string> = new Map(),
): AttachmentDiff {
  const diff: AttachmentDiff = { toUpload: [], toDownload: [], toReplace: [], keepBoth: [], refused: [], agreed: [], forget: [] };
  const versions = versionsByPath(server, diff.refused);
  const current = new Map([...versions].map(([path, list]) => [path, list[list.length - 1]]));
  const usable: AttachmentEntry[] = [];
  for (const entry of local) {
    const reason = attachmentPathRefusal(entry.relPath);
    if (reason) diff.refused.push({ relPath: entry.relPath, reason });
    else usable.push(entry);
  }
  const localPaths = new Set(usable.map((e) => e.relPath));

  // Paths both sides hold.
  const versioned = new Set<string>();
  const replaced = new Set<string>();
  const newPaths: AttachmentEntry[] = [];
  for (const entry of usable) {
    const blob = current.get(entry.relPath);
    if (!blob) {
      newPaths.push(entry);
      continue;
    }
    const last = synced.get(entry.relPath);
    if (blob.sha256 === entry.sha256) {
      if (last !== entry.sha256) diff.agreed.push([entry.relPath, entry.sha256]);
    } else if (last === entry.sha256 || (last === undefined && versions.get(entry.relPath)!.some((v) => v.sha256 === entry.sha256))) {
      diff.toReplace.push({ blob, localSha256: entry.sha256 });
      replaced.add(entry.relPath);
    } else if (last === blob.sha256) {
      diff.toUpload.push(entry);
      versioned.add(entry.relPath);
    } else {
      diff.keepBoth.push({ blob, copyPath: keptCopyPath(entry.relPath, blob.sha256) });
    }
  }

  // Content counts as present where it stays: not at a path whose version
  // this pass changes.
  const serverHas = new Set([...current].filter(([path]) => !versioned.has(path)).map(([, b]) => b.sha256));
  const localHas = new Set(usable.filter((e) => !replaced.has(e.relPath)).map((e) => e.sha256));
  for (const kept of diff.keepBoth) localHas.add(kept.blob.sha256);

  for (const entry of newPaths) if (!serverHas.has(entry.sha256)) diff.toUpload.push(entry);
  for (const [path, blob] of current) {
    if (!localPaths.has(path) && !localHas.has(blob.sha256)) diff.toDownload.push(blob);
  }
  for (const path of synced.keys()) if (!localPaths.has(path) && !versions.has(path)) diff.forget.push(path);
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
  const blob: ServerBlob = { id, relPath: text(r.relPath ?? r.rel_path), sha256: text(r.sha256) };
  if (typeof r.version === "number" && Number.isFinite(r.version)) blob.version = r.version;
  return blob;
}
