// Shared-note links: making and reading one, when its wait counts as busy, and the text
// of a failed opening.
import type { SyncProgress } from "./types";

export interface NoteLink {
  orgId: string;
  docId: string;
}

const notePath = ({ orgId, docId }: NoteLink) => `note/${encodeURIComponent(orgId)}/${encodeURIComponent(docId)}`;

// The web form under the server's own address (its path kept, query and
// fragment dropped) when that address is a web URL; else the app's scheme form.
export function buildNoteLink(link: NoteLink, serverUrl: string | null | undefined): string {
  let base: URL | null = null;
  try {
    base = serverUrl && serverUrl.trim() ? new URL(serverUrl.trim()) : null;
  } catch {
    base = null;
  }
  // only a web address can serve the web form ("localhost:3000" parses, with an opaque origin)
  if (!base || (base.protocol !== "http:" && base.protocol !== "https:")) return `velkor://${notePath(link)}`;
  const path = base.pathname.replace(/\/+$/, "");
  return `${base.origin}${path}/open/${notePath(link)}`;
}

function decode(segment: string): string {
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
}

// The scheme form "velkor://note/<org>/<doc>", or a web address whose path
// holds "open/note/<org>/<doc>" (under any host and base path).
export function parseNoteLink(text: string): NoteLink | null {
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  const scheme = url.protocol.replace(/:$/, "").toLowerCase();
  const split = (path: string) => path.split("/").filter((s) => s !== "").map(decode);
  let used: string[];
  if (scheme === "velkor") {
    used = [...split(url.host), ...split(url.pathname)];
  } else if (scheme === "http" || scheme === "https") {
    const segments = split(url.pathname);
    const open = segments.lastIndexOf("open");
    if (open < 0) return null;
    used = segments.slice(open + 1);
  } else {
    return null;
  }
  const [head, orgId, docId] = used;
  if (head !== "note" || !orgId || !docId) return null;
  return { orgId, docId };
}

const BUSY_PHASES = new Set(["registering", "uploading", "downloading"]);

export function isNoteLinkWaitBusy(state: { switchingVault: unknown; syncProgress: SyncProgress | null }): boolean {
  return state.switchingVault !== null || (state.syncProgress !== null && BUSY_PHASES.has(state.syncProgress.phase));
}

const UNREACHABLE = new Set(["offline", "connecting", "error"]);

export function noteLinkFailureText(state: { syncEnabled: boolean; syncStatus: string }): string {
  return state.syncEnabled && UNREACHABLE.has(state.syncStatus)
    ? "Couldn't reach the server to fetch that note — check your connection and open the link again"
    : "Couldn't open that note — you may not have access to it";
}
