// Server updates of stored documents whose file is not on disk, held until a
// registry pass has written the file back or followed it to its new place.
// A mark taken before a pass lets go of exactly the holds made up to it.
export interface HeldUpdate {
  docId: string;
  update: Uint8Array;
}

export class HeldUpdates {
  private held: Array<HeldUpdate & { seq: number }> = [];
  private seq = 0;

  hold(docId: string, update: Uint8Array): void {
    this.held.push({ docId, update, seq: ++this.seq });
  }

  holds(docId: string): boolean {
    return this.held.some((h) => h.docId === docId);
  }

  mark(): number {
    return this.seq;
  }

  docs(): string[] {
    return [...new Set(this.held.map((h) => h.docId))];
  }

  // the holds made up to `mark`, in the order they were made, let go
  takeUpTo(mark: number): HeldUpdate[] {
    const due = this.held.filter((h) => h.seq <= mark);
    this.held = this.held.filter((h) => h.seq > mark);
    return due;
  }

  clear(): void {
    this.held = [];
  }
}
