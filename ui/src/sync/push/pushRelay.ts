// The document an upload session speaks for. The session is given a copy of
// the note's document: the note's own changes go to the copy at once (and so
// to the server), but what the server sends reaches the note's document only
// when the run takes it in, after it has checked that its work is still wanted
// and that the note's file holds nothing the server's text would replace. A
// late answer for a run that has ended therefore never reaches the file.
import * as Y from "yjs";
import { localDoc } from "../../bridge/localDoc";

const FROM_NOTE = Symbol("from the note's document");

export interface RelayTarget {
  readonly doc: Y.Doc;
  applyRemote(update: Uint8Array): void;
}

export class PushRelay {
  readonly doc = localDoc();
  private taking = false;
  private closed = false;

  private readonly forward = (update: Uint8Array) => {
    if (!this.taking && !this.closed && !this.apart) Y.applyUpdate(this.doc, update, FROM_NOTE);
  };

  private apart: boolean;

  // `apart`: the note's document holds text never joined with the server's
  // copy; none of it reaches the session before `link`.
  constructor(
    private readonly note: RelayTarget,
    apart = false,
  ) {
    this.apart = apart;
    if (!apart) Y.applyUpdate(this.doc, Y.encodeStateAsUpdate(note.doc), FROM_NOTE);
    note.doc.on("update", this.forward);
  }

  // From now on the note's changes, and all it holds that the session's copy
  // lacks, go to the session.
  link(): void {
    if (this.closed || !this.apart) return;
    this.apart = false;
    Y.applyUpdate(this.doc, Y.encodeStateAsUpdate(this.note.doc, Y.encodeStateVector(this.doc)), FROM_NOTE);
  }

  // The text the server holds, as far as the session has heard it.
  serverText(): string {
    return this.doc.getText("content").toString();
  }

  // Hands what the session received to the note's document.
  takeServerChanges(): void {
    if (this.closed) return;
    const missing = Y.encodeStateAsUpdate(this.doc, Y.encodeStateVector(this.note.doc));
    this.taking = true;
    try {
      this.note.applyRemote(missing);
    } finally {
      this.taking = false;
    }
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.note.doc.off("update", this.forward);
    this.doc.destroy();
  }
}
