// Waits until the synchronisation knows a shared document's path: asks every
// 300 ms, for 20 s, or for up to 90 s while the caller reports it is busy.
export interface NotePathWait {
  pathFor(docId: string): string | null;
  isBusy(): boolean;
  baseMs?: number;
  capMs?: number;
}

const POLL_MS = 300;

export async function waitForNotePath(docId: string, wait: NotePathWait): Promise<string | null> {
  const { baseMs = 20_000, capMs = 90_000 } = wait;
  const start = Date.now();
  for (;;) {
    const path = wait.pathFor(docId);
    if (path) return path;
    const elapsed = Date.now() - start;
    if (!(elapsed < baseMs || (wait.isBusy() && elapsed < capMs))) return null;
    await new Promise((resolve) => setTimeout(resolve, POLL_MS));
  }
}
