// The documents the vault socket is told were in use lately, the newest
// first, so a reconnect asks for them ahead of the rest.
export const RECENT_DOCS_LIMIT = 64;

export class RecentDocs {
  private order: string[] = [];

  touch(docId: string): void {
    this.forget(docId);
    this.order.push(docId);
    if (this.order.length > RECENT_DOCS_LIMIT) this.order.shift();
  }

  forget(docId: string): void {
    const at = this.order.indexOf(docId);
    if (at >= 0) this.order.splice(at, 1);
  }

  clear(): void {
    this.order = [];
  }

  newestFirst(): string[] {
    return [...this.order].reverse();
  }
}
