// Which kind of embeddable file a path names, by its extension.
export type FileKind = "image" | "pdf";

const IMAGE_EXTENSIONS = new Set([
  "png", "jpg", "jpeg", "jfif", "gif", "webp", "svg", "bmp", "avif", "ico", "heic", "heif", "tiff", "tif",
]);

export function fileKind(path: string): FileKind | null {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return null;
  const ext = path.slice(dot + 1).toLowerCase();
  if (IMAGE_EXTENSIONS.has(ext)) return "image";
  if (ext === "pdf") return "pdf";
  return null;
}
