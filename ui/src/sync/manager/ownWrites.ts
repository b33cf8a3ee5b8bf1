// The text this program last wrote to each note, by path. The watcher reports
// the program's own writes as well; such a report (an echo) is no change to
// push, and a joining member's placeholders and arriving texts would
// otherwise each start a push of their own. Only a hash of each text is kept.
//
// Only the newest write counts: a file that holds an earlier one was put back
// by another program (a note emptied after its placeholder was filled), or is
// reported before the newest write landed; either goes on as a change, and
// the push tells which.
export class OwnWrites {
  private byPath = new Map<string, string>();

  wrote(path: string, hash: string): void {
    this.byPath.set(path, hash);
  }

  // Whether a report of this path may be an echo, to be told by its file.
  mayEcho(path: string): boolean {
    return this.byPath.has(path);
  }

  // The file holds the text written last: the report is an echo. Any other
  // text is a change, after which the write tells nothing about later reports.
  isEcho(path: string, fileHash: string): boolean {
    if (this.byPath.get(path) === fileHash) return true;
    this.byPath.delete(path);
    return false;
  }

  forget(path: string): void {
    this.byPath.delete(path);
  }
}
