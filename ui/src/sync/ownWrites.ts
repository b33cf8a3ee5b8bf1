// The texts this program lately wrote to notes, by path. The watcher reports
// the program's own writes as well; such a report (an echo) is no change to
// push, and a joining member's placeholders and arriving texts would
// otherwise each start a push of their own. Only a hash of each text is kept.

// A note written again before the watcher reported the earlier write is
// reported with either text.
const KEPT_PER_PATH = 4;

export class OwnWrites {
  private byPath = new Map<string, string[]>();

  wrote(path: string, hash: string): void {
    const kept = (this.byPath.get(path) ?? []).filter((h) => h !== hash);
    kept.push(hash);
    if (kept.length > KEPT_PER_PATH) kept.shift();
    this.byPath.set(path, kept);
  }

  // Whether a report of this path may be an echo, to be told by its file.
  mayEcho(path: string): boolean {
    return this.byPath.has(path);
  }

  // The file holds a text written here: the report is an echo. Any other
  // text is another program's, and what was written before it no longer
  // tells anything about later reports.
  isEcho(path: string, fileHash: string): boolean {
    if (this.byPath.get(path)?.includes(fileHash)) return true;
    this.byPath.delete(path);
    return false;
  }

  forget(path: string): void {
    this.byPath.delete(path);
  }
}
