// Edits another program made to mapped notes while this program was closed.
// The watcher reports only what happens while the program runs, so at start
// the listing is the truth: a note whose file changed after the moment this
// device last knew its files and documents agreed is read and compared with
// its stored document, and only those that differ are taken in and pushed.
import type { TreeNode } from "../commands/types";
import { runPool } from "./runPool";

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
export function changedWhileClosed(f: { fileText: string | null; storedText: string; pushed: boolean }): boolean {
  // a missing or unreadable file is the registry pass's to handle
  if (f.fileText === null || f.fileText === f.storedText) return false;
  // nothing stored and never pushed: the content run seeds it from the file
  return !(f.storedText === "" && !f.pushed);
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
  isPushed(docId: string): boolean;
  agreedAt: number | null;
  shouldStop(): boolean;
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
      if (changedWhileClosed({ fileText, storedText, pushed: deps.isPushed(note.docId) })) changed.push(note);
    },
    { concurrency: READ_POOL_SIZE, shouldStop: deps.shouldStop },
  );
  return deps.shouldStop() ? [] : changed;
}
