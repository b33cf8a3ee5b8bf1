// Edits another program made to mapped notes while this program was closed.
// The watcher reports only what happens while the program runs, so at start
// the listing is the truth: a note whose file changed after the moment this
// device last knew its files and documents agreed is read and compared with
// its stored document, and only those that differ are taken in and pushed.
import { NoteBridge, type BridgeIo } from "../../bridge/NoteBridge";
import type { TreeNode } from "../../commands/types";
import { runPool } from "../core/runPool";

// Coarse file clocks, and a write in the same instant as the kept moment.
export const MTIME_SLACK_MS = 2_000;
// How long an edit's event may take to reach the manager: the agreed moment
// stays this far behind "now", so an edit not yet reported is read next start.
export const EVENT_LAG_MS = 30_000;
const READ_POOL_SIZE = 6;

export interface MappedNote {
  docId: string;
  relPath: string;
}

// path -> modification time (ms) of every file in the listing
export function fileTimes(root: TreeNode): Map<string, number> {
  const out = new Map<string, number>();
  const walk = (node: TreeNode) => {
    if (!node.isDir) out.set(node.path, node.modified || 0);
    for (const child of node.children ?? []) walk(child);
  };
  walk(root);
  return out;
}

// The mapped notes worth reading. Without a kept moment there is nothing to
// measure against: a vault bound for the first time is seeded from its files
// by the content run anyway.
export function editCandidates(notes: readonly MappedNote[], times: ReadonlyMap<string, number>, agreedAt: number | null): MappedNote[] {
  if (agreedAt === null) return [];
  return notes.filter((n) => {
    const t = times.get(n.relPath);
    return t !== undefined && t >= agreedAt - MTIME_SLACK_MS;
  });
}

// Whether a candidate's file holds text its stored document does not.
export function changedWhileClosed(f: { fileText: string | null; storedText: string }): boolean {
  // a missing or unreadable file is the registry pass's to handle
  if (f.fileText === null || f.fileText === f.storedText) return false;
  // nothing stored is nothing to weigh the file against: the content run and
  // the arriving updates weigh it against the server's copy
  return f.storedText !== "";
}

// The moment to keep once nothing local waits, or null to keep the old one.
export function agreedMoment(f: { scanned: boolean; localWaiting: boolean; running: boolean; unpushed: boolean }, now: number): number | null {
  if (!f.scanned || f.localWaiting || f.running || f.unpushed) return null;
  return now - EVENT_LAG_MS;
}

export interface ClosedEditDeps {
  listTree(): Promise<TreeNode>;
  readFile(path: string): Promise<string>;
  storedText(docId: string): Promise<string>;
  notes(): MappedNote[];
  agreedAt: number | null;
  shouldStop(): boolean;
  signal?: AbortSignal;
}

export async function findClosedEdits(deps: ClosedEditDeps): Promise<MappedNote[]> {
  if (deps.agreedAt === null) return [];
  const tree = await deps.listTree();
  if (deps.shouldStop()) return [];
  const candidates = editCandidates(deps.notes(), fileTimes(tree), deps.agreedAt);
  const changed: MappedNote[] = [];
  await runPool(
    candidates,
    async (note) => {
      const [fileText, storedText] = await Promise.all([deps.readFile(note.relPath).catch(() => null), deps.storedText(note.docId)]);
      if (changedWhileClosed({ fileText, storedText })) changed.push(note);
    },
    { concurrency: READ_POOL_SIZE, shouldStop: deps.shouldStop, signal: deps.signal },
  );
  return deps.shouldStop() ? [] : changed;
}

// Takes each file into its stored document. Done before the vault socket
// starts: an update arriving meanwhile writes the stored document before the
// file, and a file read between the two would undo the teammate's change.
export async function takeInClosedEdits(io: BridgeIo, edits: readonly MappedNote[], shouldStop: () => boolean): Promise<void> {
  for (const { docId, relPath } of edits) {
    if (shouldStop()) return;
    const bridge = await NoteBridge.open(io, { docId, path: relPath, seedFromFile: false });
    try {
      await bridge.ingestNow();
      await bridge.whenStored();
    } finally {
      bridge.destroy();
    }
  }
}
