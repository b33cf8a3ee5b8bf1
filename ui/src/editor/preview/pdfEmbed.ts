// What a PDF embed in a note may become. A note's text is untrusted, so only
// a PDF file of the open vault, loaded through the local-file scheme, is
// framed; an address elsewhere is a link the system opens, and anything else
// (the app's own pages, data:, blob:, script URLs, an address whose query or
// hash merely ends in ".pdf") is only named.
import { LOCAL_FILE_SCHEME } from "../pane/assetResolver";
import type { ResolveAsset } from "../sanitizeHtml";

export type PdfEmbed =
  | { kind: "frame"; src: string }
  | { kind: "link"; href: string }
  | { kind: "notice"; target: string };

// The frame grants what the web view's PDF viewer needs to draw pages, its
// scripts and the file's own origin (the local-file scheme's, never the
// app's), and nothing else: no forms, no pop-ups, no navigation of the app.
// Only a vault PDF is ever framed; any other vault file is served with a
// sandbox policy of its own and runs nothing.
export const PDF_FRAME_SANDBOX = "allow-scripts allow-same-origin";

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;
const REMOTE = /^https?:\/\//i;
const LOCAL_FILE_PREFIX = `${LOCAL_FILE_SCHEME}://localhost/`;

export function pdfEmbed(target: string, resolveAsset: ResolveAsset): PdfEmbed {
  const written = target.trim();
  if (REMOTE.test(written)) return { kind: "link", href: written };
  // a path of the vault: no scheme, not protocol-relative, no query or hash
  if (!written || SCHEME.test(written) || /^[/\\]{2}/.test(written) || /[?#]/.test(written)) return { kind: "notice", target };
  const src = resolveAsset(written);
  if (!src.startsWith(LOCAL_FILE_PREFIX)) return { kind: "notice", target };
  let path: string;
  try {
    path = decodeURIComponent(src.slice(LOCAL_FILE_PREFIX.length));
  } catch {
    return { kind: "notice", target };
  }
  if (!/\.pdf$/i.test(path) || /[?#]/.test(src.slice(LOCAL_FILE_PREFIX.length))) return { kind: "notice", target };
  return { kind: "frame", src };
}
