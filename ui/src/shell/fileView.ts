// Whether a vault path opens in the file preview (an image or a PDF) rather
// than the markdown editor.
const IMAGE = new Set(["png", "jpg", "jpeg", "jfif", "gif", "webp", "svg", "bmp", "avif", "ico", "heic", "heif", "tiff", "tif"]);

export function fileKind(path: string): "image" | "pdf" | null {
  const dot = path.lastIndexOf(".");
  if (dot < 0) return null;
  const ext = path.slice(dot + 1).toLowerCase();
  if (IMAGE.has(ext)) return "image";
  return ext === "pdf" ? "pdf" : null;
}

export const isFileView = (path: string) => fileKind(path) !== null;
