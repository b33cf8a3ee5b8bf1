// Which paths from the server may be used on disk. A path the server sends
// names a file or folder this device will create, move or trash, so it must
// stay inside the vault, away from the vault's own data (.context) and from
// the names the tree, the index and the watcher skip.

// The same names the native side ignores, plus the two dot folders that
// matter most; any dot-led segment fails anyway.
export const RESERVED_SEGMENTS: ReadonlySet<string> = new Set([
  ".context",
  ".git",
  "node_modules",
  "dist",
  "build",
  "target",
  "vendor",
  "__pycache__",
  "venv",
]);

// The files synced as notes. The native watcher reports the same kinds as
// notes ("modified" / "removed"), so an outside edit of any of them reaches
// sync as a note change.
export const NOTE_EXTENSIONS: ReadonlySet<string> = new Set(["md", "markdown", "mdx", "txt", "html", "htm", "canvas"]);

// A file name with one of those extensions, in any case, after at least one
// other character.
export function isNoteKindPath(path: string): boolean {
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot < 1) return false;
  return NOTE_EXTENSIONS.has(name.slice(dot + 1).toLowerCase());
}

// In UTF-16 code units, as the server counts them.
export const MAX_SERVER_PATH_LENGTH = 1024;
export const MAX_SEGMENT_LENGTH = 255;

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;

export function isSafeServerPath(path: string): boolean {
  if (path.length === 0 || path.length > MAX_SERVER_PATH_LENGTH) return false;
  if (path.startsWith("/") || path.includes("\\") || CONTROL.test(path)) return false;
  return path.split("/").every(isSafeSegment);
}

function isSafeSegment(segment: string): boolean {
  if (segment.length === 0 || segment.length > MAX_SEGMENT_LENGTH) return false;
  // "." and ".." begin with "." as well
  if (segment.startsWith(".")) return false;
  return !RESERVED_SEGMENTS.has(segment);
}

export function isSafeNotePath(path: string): boolean {
  return isSafeServerPath(path) && isNoteKindPath(path);
}

// Number of "/"-separated segments.
export function pathDepth(path: string): number {
  return path.split("/").length;
}

// A file under the vault's attachments/ folder, with no empty or dot-led name on the way.
export function isAttachmentPath(path: string): boolean {
  if (path === "") return false;
  const segments = path.split(/[/\\]/);
  if (segments.length < 2 || segments[0] !== "attachments") return false;
  return segments.every((s) => s !== "" && !s.startsWith("."));
}

export function parentPath(path: string): string {
  const slash = path.lastIndexOf("/");
  return slash < 0 ? "" : path.slice(0, slash);
}

export function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

// True when `path` is `prefix` or lies below it.
export function isAtOrBelow(path: string, prefix: string): boolean {
  return path === prefix || path.startsWith(`${prefix}/`);
}

// `path` with its leading `from` replaced by `to`, or null when it is not at or below `from`.
export function rebasePath(path: string, from: string, to: string): string | null {
  if (path === from) return to;
  if (path.startsWith(`${from}/`)) return to + path.slice(from.length);
  return null;
}
