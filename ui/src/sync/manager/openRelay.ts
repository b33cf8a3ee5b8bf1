// The document the open note's session speaks for while the note opened
// with no text: the server's copy gathers here, apart from the note, until
// the manager has weighed it against the file. Only then does the note take
// it in, and from that moment both documents carry every change of the other.
//
// Held apart, a copy seeded from the file (because the server had not
// answered in time) never meets the server's copy of the same text as a
// second insertion: the note takes the server's copy first and then its own
// text as a change against it.
import * as Y from "yjs";
import { localDoc } from "../../bridge/localDoc";
import { ORIGIN_REMOTE, type NoteBridge } from "../../bridge/NoteBridge";
import { applyTextEdits, textEdits } from "../../bridge/textDiff";

export class OpenRelay {
  readonly doc = localDoc();
  private linkedNow = false;
  private closed = false;
  private passing = false;

  private readonly toSession = (update: Uint8Array) => {
    if (this.passing || this.closed) return;
    this.pass(() => Y.applyUpdate(this.doc, update));
  };

  private readonly toNote = (update: Uint8Array) => {
    if (this.passing || this.closed) return;
    this.pass(() => this.bridge.applyRemote(update));
  };

  // `apart`: the note holds a stored seed never joined with the server's
  // copy, which the server must not receive beside its own.
  constructor(
    private readonly bridge: NoteBridge,
    apart = false,
  ) {
    // the history stored here, so the server is asked only for what it lacks
    if (!apart) Y.applyUpdate(this.doc, Y.encodeStateAsUpdate(bridge.doc));
  }

  get linked(): boolean {
    return this.linkedNow;
  }

  serverText(): string {
    return this.doc.getText("content").toString();
  }

  // The note takes the server's copy in. With `target`, the note's own text
  // (seeded and typed while the server was away) is first taken out and the
  // note then brought to `target` by edits against the server's text, which
  // the session sends on.
  link(target: string | null): void {
    if (this.closed || this.linkedNow) return;
    const text = this.bridge.text;
    this.pass(() =>
      this.bridge.doc.transact(() => {
        if (target !== null && text.length > 0) text.delete(0, text.length);
        Y.applyUpdate(this.bridge.doc, Y.encodeStateAsUpdate(this.doc, Y.encodeStateVector(this.bridge.doc)));
        if (target !== null) applyTextEdits(text, textEdits(text.toString(), target));
      }, ORIGIN_REMOTE),
    );
    this.pass(() => Y.applyUpdate(this.doc, Y.encodeStateAsUpdate(this.bridge.doc, Y.encodeStateVector(this.doc))));
    this.bridge.doc.on("update", this.toSession);
    this.doc.on("update", this.toNote);
    this.linkedNow = true;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.bridge.doc.off("update", this.toSession);
    this.doc.off("update", this.toNote);
    this.doc.destroy();
  }

  private pass(fn: () => void): void {
    this.passing = true;
    try {
      fn();
    } finally {
      this.passing = false;
    }
  }
}
