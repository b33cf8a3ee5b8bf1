// One server update applied to a document that is not resident: the store
// opens a bridge for it, this brings document and file up to date, the store
// closes the bridge again. The file is never overwritten with text the
// document never stored: a local copy that the server's text would replace
// goes to the vault's trash first, unless it holds this device's own changes
// of a known base, which are joined with the server's text.
import * as Y from "yjs";
import { localDoc } from "../../bridge/localDoc";
import type { NoteBridge } from "../../bridge/NoteBridge";
import { applyTextEdits, textEdits } from "../../bridge/textDiff";
import { joinedText } from "../core/localBases";

export type ColdPlan =
  // the stored document has content: merge the file's changes, then apply
  | "merge"
  // nothing stored and the file is empty: the server's text is written
  | "write"
  // nothing stored and the server's text is already in the file
  | "converged"
  // nothing stored and the server's copy is empty: the file's text seeds the document
  | "seed"
  // this device's changes of a known base, never joined with the server's
  // copy (typed into a placeholder it wrote, or a seed stored while the
  // server was away): they are joined with the server's text
  | "join"
  // nothing stored, both have different text: the file goes to the trash first
  | "trash";

export interface ColdFacts {
  storedHadContent: boolean;
  fileText: string;
  serverText: string;
  // what the device's document holds now: a file it has already taken in is
  // this device's own text, merged like a stored one rather than trashed
  docText: string;
  // the text this device's changes in the file were made from, null when unknown
  localBase: string | null;
}

export function decideColdApply(f: ColdFacts): ColdPlan {
  if (f.storedHadContent) return f.localBase !== null && f.serverText.length > 0 ? "join" : "merge";
  if (f.fileText.length > 0 && f.docText === f.fileText) return "merge";
  if (f.fileText.length === 0) return "write";
  if (f.serverText.length === 0) return "seed";
  if (f.serverText === f.fileText) return "converged";
  return f.localBase !== null ? "join" : "trash";
}

// Not the disk's, the editor's nor the server's: written to the file and sent on.
export const ORIGIN_JOIN = "join";

// Takes this device's unjoined text out of the document before the server's
// copy comes in, so that the same text is never held twice.
export function dropText(bridge: NoteBridge): void {
  if (bridge.text.length > 0) bridge.doc.transact(() => bridge.text.delete(0, bridge.text.length), ORIGIN_JOIN);
}

// Brings the document, which holds the server's copy, to `target` by edits
// against it, so the server's history stays and this device's text goes up
// as a change.
export function editTo(bridge: NoteBridge, target: string): void {
  const text = bridge.text;
  if (text.toString() === target) return;
  bridge.doc.transact(() => applyTextEdits(text, textEdits(text.toString(), target)), ORIGIN_JOIN);
}

export interface ColdHooks {
  readFile(path: string): Promise<string>;
  trashFile(path: string): Promise<string>;
  onExternalMerge(docId: string): void;
  onTrashed(docId: string, path: string, movedTo: string): void;
  localBase?(docId: string): string | null;
  // a new document this device registered and never pushed
  createdHere?(docId: string): boolean;
  // the document took the server's copy in: nothing of its own is unjoined
  onJoined?(docId: string): void;
}

// Any client's change is stored: an empty update adds none.
export const holdsContent = (bridge: NoteBridge): boolean => bridge.doc.store.clients.size > 0;

// The document holds changes made on this device since it opened (a file
// taken in, a seed), not only what came from the store or the server.
export const ownChanges = (bridge: NoteBridge): boolean => bridge.doc.store.clients.has(bridge.doc.clientID);

// Throws on bytes the Yjs library cannot read, before anything is touched.
export function checkUpdate(update: Uint8Array): void {
  Y.decodeUpdate(update);
}

// The text a document holds after the update when it held nothing before.
function textOfUpdate(update: Uint8Array): string {
  const scratch = localDoc();
  try {
    Y.applyUpdate(scratch, update);
    return scratch.getText("content").toString();
  } finally {
    scratch.destroy();
  }
}

// Brings an opened cold bridge up to date with the update; true when the
// document and its file are now in step with the server's copy.
export async function applyToColdBridge(bridge: NoteBridge, update: Uint8Array, hooks: ColdHooks): Promise<boolean> {
  const { docId, path } = bridge;
  const storedHadContent = holdsContent(bridge);
  let fileText = "";
  if (!storedHadContent) {
    // The bridge read the file as it opened, a moment ago; like its own
    // seeding, an unreadable file counts as empty.
    fileText = bridge.knownFileText ?? (await hooks.readFile(path).catch(() => ""));
  }
  // a file this device created, with nothing stored, was made from nothing
  const localBase = hooks.localBase?.(docId) ?? (!storedHadContent && hooks.createdHere?.(docId) ? "" : null);
  // with nothing of the server's stored, the update is its whole copy
  const serverText = (storedHadContent ? localBase !== null : fileText.length > 0) ? textOfUpdate(update) : "";
  const plan = decideColdApply({ storedHadContent, fileText, serverText, docText: bridge.text.toString(), localBase });
  let local = fileText;
  if (plan === "merge" || (plan === "join" && storedHadContent)) {
    if ((await bridge.ingestNow()) && plan === "merge") hooks.onExternalMerge(docId);
    local = bridge.text.toString();
    // the stored seed makes way for the server's copy; its text is in `local`
    if (plan === "join") dropText(bridge);
  } else if (plan === "trash") {
    const movedTo = await hooks.trashFile(path);
    console.warn(`[vaultDocStore] local copy differed from the server's; moved to ${movedTo} before writing the server's text: ${path} (doc ${docId})`);
    hooks.onTrashed(docId, path, movedTo);
  }
  bridge.applyRemote(update);
  if (plan === "seed" && (await bridge.seedFromFileIfEmpty())) hooks.onExternalMerge(docId);
  // the file is weighed: moved to the trash, joined, seeded, or the server's text already
  bridge.fileWeighed();
  if (plan === "join") {
    editTo(bridge, joinedText(localBase!, serverText, local));
    hooks.onExternalMerge(docId);
  }
  // Once the document holds content, what it held of this device's own is
  // joined and later updates are plain merges. An empty server copy (a new
  // note's, sent before its text) joins nothing: the file stays this
  // device's own over its base.
  if (localBase !== null && holdsContent(bridge)) hooks.onJoined?.(docId);
  await bridge.flushEgest();
  return plan === "write" || plan === "converged";
}

// The stamp lives with the registry, which trashes notes too; re-exported for the store.
export { trashStamp } from "../../commands/trashStamp";
