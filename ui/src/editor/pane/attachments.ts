// Pasted, dropped and attached files stored under attachments/, named by
// their content, so storing the same bytes twice gives the same link.
import { readExternalFile, writeBinaryFile } from "../../commands";
import { fileKind } from "../fileKind";

const TRANSCODED: Record<string, string> = { heic: "image/heic", heif: "image/heif", tif: "image/tiff", tiff: "image/tiff" };

export type Transcoder = (bytes: Uint8Array, mime: string) => Promise<Uint8Array>;

export interface AttachmentDeps {
  write(relPath: string, bytes: Uint8Array): Promise<unknown>;
  transcode: Transcoder;
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as BufferSource);
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

export function attachmentName(hashHex: string, extension: string): string {
  return `attachments/${hashHex.slice(0, 16)}.${extension}`;
}

// Decodes the image in the web view and encodes it again as PNG.
export async function transcodeToPng(bytes: Uint8Array, mime: string): Promise<Uint8Array> {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: mime }));
  let img: HTMLImageElement;
  try {
    img = await new Promise<HTMLImageElement>((resolve, reject) => {
      const el = new Image();
      el.onload = () => resolve(el);
      el.onerror = () => reject(new Error("image decode failed"));
      el.src = url;
    });
  } finally {
    URL.revokeObjectURL(url);
  }
  const canvas = document.createElement("canvas");
  canvas.width = img.naturalWidth;
  canvas.height = img.naturalHeight;
  const ctx = canvas.getContext("2d");
  if (!ctx || !canvas.width || !canvas.height) throw new Error("cannot draw image");
  ctx.drawImage(img, 0, 0);
  const blob = await new Promise<Blob | null>((resolve) => canvas.toBlob(resolve, "image/png"));
  if (!blob) throw new Error("PNG encode failed");
  return new Uint8Array(await blob.arrayBuffer());
}

const defaultDeps: AttachmentDeps = {
  write: (relPath, bytes) => writeBinaryFile(relPath, bytes, null),
  transcode: transcodeToPng,
};

// Stores the bytes and yields the link to write into the note.
export async function saveAttachment(bytes: Uint8Array, extension: string, deps: AttachmentDeps = defaultDeps): Promise<string> {
  let data = bytes;
  let ext = extension;
  const mime = TRANSCODED[extension.toLowerCase()];
  if (mime) {
    try {
      data = await deps.transcode(bytes, mime);
      ext = "png";
    } catch (e) {
      console.warn(`transcode ${extension}→png failed; keeping original`, e);
    }
  }
  const name = attachmentName(await sha256Hex(data), ext);
  await deps.write(name, data);
  return "/" + name;
}

export function extensionForMime(mime: string): string {
  const known: Record<string, string> = {
    "image/png": "png",
    "image/jpeg": "jpg",
    "image/gif": "gif",
    "image/webp": "webp",
    "image/svg+xml": "svg",
    "image/bmp": "bmp",
    "image/avif": "avif",
  };
  if (known[mime]) return known[mime];
  const sub = mime.includes("/") ? mime.slice(mime.indexOf("/") + 1).replace(/[^A-Za-z0-9]/g, "") : "";
  return sub || "bin";
}

// Markdown for a file from outside the vault, stored as an attachment.
export async function attachExternalFile(
  absolutePath: string,
  read: (path: string) => Promise<Uint8Array> = readExternalFile,
  save: (bytes: Uint8Array, ext: string) => Promise<string> = saveAttachment,
): Promise<string> {
  const name = absolutePath.split(/[/\\]/).pop() || "file";
  const dot = name.lastIndexOf(".");
  const ext = dot <= 0 ? "bin" : name.slice(dot + 1).toLowerCase();
  const link = await save(await read(absolutePath), ext);
  const stem = dot <= 0 ? name : name.slice(0, dot);
  return fileKind(name) ? `![${stem}](${link})` : `[${name}](${link})`;
}
