// Uploads the content of a list of notes: for each, its document is opened,
// its file taken in when asked, a live session connected, and the note counts
// as pushed once the server has the document and confirmed every local change.
// Four notes at a time, each with its time limits; ten failures in a row stop
// the run. A failure is always a record, never a success.
import type * as Y from "yjs";
import type { NoteBridge } from "../../bridge/NoteBridge";
import { decideColdApply, dropText, editTo, holdsContent, ownChanges, type ColdPlan } from "../docs/coldApply";
import { joinedText } from "../core/localBases";
import { writesTextBack } from "./emptiedFile";
import { buildPushQueue, canSkipConnection, type PushNote } from "./pushQueue";
import { PushRelay } from "./pushRelay";
import { CONTENT_PUSH_POOL_SIZE, runPool } from "../core/runPool";
import { NULL_PROGRESS_SINK, type ProgressSink } from "../core/progressSink";

export type { PushNote } from "./pushQueue";

// What the run needs of a live session (a `NoteSyncSession`).
export interface PushSession {
  readonly isSynced: boolean;
  readonly readOnly: boolean;
  whenSynced(timeoutMs?: number): Promise<void>;
  whenFlushed(timeoutMs?: number): Promise<boolean>;
  destroy(): void;
}

export interface ContentPushDeps {
  // the note's bridge, resident in the document store while it is pushed
  acquire(docId: string, path: string): Promise<NoteBridge>;
  release(docId: string): Promise<void> | void;
  connect(target: { docId: string; vaultId: string; doc: Y.Doc }): PushSession;
  // The note files themselves, for the guards around a take-in: an emptied
  // file gets the document's text back, and a file that no stored document
  // holds goes to the trash before a different server text is written.
  readFile(path: string): Promise<string>;
  writeFile(path: string, text: string): Promise<unknown>;
  // moves the file into the vault's trash and answers where it went
  trashFile(path: string): Promise<string>;
  onTrashed?: (docId: string, path: string, movedTo: string) => void;
  // the text this device's unjoined changes of the note were made from ("" for
  // a placeholder it wrote), null when there are none
  localBase?: (docId: string) => string | null;
  // a new document this device registered and never pushed
  createdHere?: (docId: string) => boolean;
  // the document took the server's copy in: nothing of its own is unjoined
  onJoined?: (docId: string) => void;
}

export interface ContentPushOptions {
  vaultId: string;
  notes: readonly PushNote[];
  deps: ContentPushDeps;
  isPushed(docId: string): boolean;
  markPushed(docId: string): void;
  include?: (docId: string) => boolean;
  priority?: (docId: string) => boolean;
  skip?: (docId: string) => boolean;
  mustConnect?: (docId: string) => boolean;
  force?: boolean;
  ingestFromFile?: boolean;
  progress?: ProgressSink;
  concurrency?: number;
  syncTimeoutMs?: number;
  flushTimeoutMs?: number;
  failureStreakLimit?: number;
  shouldStop?: () => boolean;
  // aborted when the vault's work is abandoned: the run takes no further note
  signal?: AbortSignal;
}

export interface PushFailure {
  docId: string;
  relPath: string;
  reason: string;
}

export interface ContentPushResult {
  total: number;
  pushed: number;
  failed: number;
  aborted: boolean;
  cancelled: boolean;
}

export const PUSH_SYNC_TIMEOUT_MS = 10_000;
export const PUSH_FLUSH_TIMEOUT_MS = 30_000;
export const PUSH_FAILURE_STREAK_LIMIT = 10;

export const NO_INITIAL_SYNC = "server did not respond to the initial sync";
export const NOT_ACKNOWLEDGED = "server did not acknowledge the content";

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class ContentPushRun {
  private stopped = false;
  private aborted = false;
  private streak = 0;
  private failures: PushFailure[] = [];
  private running = false;
  private queued: string[] = [];
  private readonly settled = new Set<string>();

  private readonly progress: ProgressSink;
  private readonly concurrency: number;
  private readonly streakLimit: number;

  constructor(private readonly o: ContentPushOptions) {
    this.progress = o.progress ?? NULL_PROGRESS_SINK;
    this.concurrency = Math.max(1, Math.floor(o.concurrency ?? CONTENT_PUSH_POOL_SIZE));
    this.streakLimit = Math.max(1, Math.floor(o.failureStreakLimit ?? PUSH_FAILURE_STREAK_LIMIT));
  }

  isRunning(): boolean {
    return this.running;
  }

  failedDocs(): PushFailure[] {
    return this.failures.map((f) => ({ ...f }));
  }

  // The queued notes the last run neither pushed nor found in step: failed,
  // or left when it stopped. Their local changes still wait for the server.
  unsettledDocs(): string[] {
    return this.queued.filter((docId) => !this.settled.has(docId));
  }

  stop(): void {
    this.stopped = true;
  }

  async run(): Promise<ContentPushResult> {
    if (this.running) throw new Error("this content push run is already running");
    this.running = true;
    this.failures = [];
    this.streak = 0;
    this.aborted = false;
    try {
      const { queue, inStep } = buildPushQueue(this.o.notes, this.o);
      this.queued = queue.map((n) => n.docId);
      this.settled.clear();
      for (const n of inStep) this.progress.doc(n.docId, "synced");
      this.progress.phase("uploading", queue.length);
      for (const n of queue) this.progress.doc(n.docId, "queued");
      this.progress.flush();
      let pushed = 0;
      if (queue.length > 0) {
        await runPool(
          queue,
          async (note) => {
            if (await this.pushOne(note)) pushed += 1;
          },
          { concurrency: this.concurrency, shouldStop: () => this.stopNow(), signal: this.o.signal },
        );
        this.progress.flush();
      }
      return { total: queue.length, pushed, failed: this.failures.length, aborted: this.aborted, cancelled: this.cancelled() };
    } finally {
      this.running = false;
    }
  }

  private cancelled(): boolean {
    return this.stopped || (this.o.shouldStop?.() ?? false);
  }

  private stopNow(): boolean {
    return this.aborted || this.cancelled();
  }

  private async pushOne(note: PushNote): Promise<boolean> {
    const { docId, relPath } = note;
    if (this.stopNow()) return false;
    // it may have become the open note since the queue was built
    if (this.o.skip?.(docId)) {
      // the open note's own session carries its changes
      this.settled.add(docId);
      this.progress.item("ok");
      return false;
    }
    this.progress.doc(docId, "syncing");
    let bridge: NoteBridge;
    try {
      bridge = await this.o.deps.acquire(docId, relPath);
    } catch (e) {
      // the store refuses a note that became the open one while it was asked
      if (this.o.skip?.(docId)) {
        this.progress.item("ok");
        return false;
      }
      this.fail(note, `open failed: ${messageOf(e)}`);
      return false;
    }
    let session: PushSession | null = null;
    let relay: PushRelay | null = null;
    try {
      if (this.stopNow()) return false;
      // opened as the note was being opened in the editor: the editor's bridge speaks for it
      if (this.o.skip?.(docId)) {
        this.progress.item("ok");
        return false;
      }
      // whether the document store held anything for it before this run
      const storedHadContent = holdsContent(bridge);
      let tookIn = false;
      if (this.o.ingestFromFile && bridge.text.length > 0) {
        const changed = await this.takeIn(bridge);
        tookIn = true;
        const facts = {
          changed,
          pushed: this.o.isPushed(docId),
          included: this.o.include?.(docId) === true,
          mustConnect: this.o.mustConnect?.(docId) === true,
        };
        if (canSkipConnection(facts)) {
          this.settled.add(docId);
          this.streak = 0;
          this.progress.doc(docId, "synced");
          this.progress.item("ok");
          return true;
        }
        if (this.stopNow()) return false;
      }

      // a stored seed never joined with the server's copy stays apart from
      // the session until it is joined
      const stored = this.o.deps.localBase?.(docId) ?? null;
      const apart = storedHadContent && stored !== null;
      // a file this device created, with nothing stored, was made from nothing:
      // a teammate's text that reached the server first is joined with it
      const localBase = stored ?? (!storedHadContent && this.o.deps.createdHere?.(docId) ? "" : null);
      relay = new PushRelay(bridge, apart);
      session = this.o.deps.connect({ docId, vaultId: this.o.vaultId, doc: relay.doc });
      await session.whenSynced(this.o.syncTimeoutMs ?? PUSH_SYNC_TIMEOUT_MS);
      if (this.stopNow()) return false;
      if (!session.isSynced) {
        this.fail(note, NO_INITIAL_SYNC);
        return false;
      }

      // From here on the note finishes even when the run aborts on a failure
      // streak; only a run called off (scope ended, replaced) lets go of it.
      // With nothing stored, the file's text enters the document either here
      // or through an ingest, never both: the weighing and the join take the
      // bridge's turn at the file, so an ingest asked for meanwhile (the
      // manager takes outside edits into a resident bridge) waits and then
      // finds the joined text, and one that ran first counts as the document's own.
      const weigh = () => this.weigh(bridge, session!, relay!, { storedHadContent, localBase, apart });
      const plan = storedHadContent ? await weigh() : await bridge.withFileTurn(weigh);
      if (plan === null) return false;
      if (!session.readOnly && plan === "merge" && this.o.ingestFromFile && !tookIn) await this.takeIn(bridge);
      relay.link();

      const flushed = await session.whenFlushed(this.o.flushTimeoutMs ?? PUSH_FLUSH_TIMEOUT_MS);
      // an answer that arrives after the run was called off writes nothing
      if (this.cancelled()) return false;
      relay.takeServerChanges();
      // Joined once the document holds content, also content the server sent
      // while this push waited; an empty copy on both sides leaves the file
      // this device's own over its base.
      if (localBase !== null && holdsContent(bridge)) this.o.deps.onJoined?.(docId);
      await bridge.flushEgest();
      if (!flushed) {
        this.fail(note, NOT_ACKNOWLEDGED);
        return false;
      }
      this.streak = 0;
      this.settled.add(docId);
      this.o.markPushed(docId);
      this.progress.doc(docId, "synced");
      this.progress.item("ok");
      return true;
    } catch (e) {
      this.fail(note, messageOf(e));
      return false;
    } finally {
      if (session) {
        try {
          session.destroy();
        } catch {
          // the session is gone either way
        }
      }
      relay?.close();
      try {
        await this.o.deps.release(docId);
      } catch (e) {
        console.error(`[upload] release failed for ${docId}`, e);
      }
    }
  }

  // Weighs the file against the server's copy, moves a local copy that the
  // server's text would replace to the trash, and brings the document to the
  // server's text joined with this device's own; null when the run was
  // called off meanwhile.
  private async weigh(
    bridge: NoteBridge,
    session: PushSession,
    relay: PushRelay,
    o: { storedHadContent: boolean; localBase: string | null; apart: boolean },
  ): Promise<ColdPlan | null> {
    const { docId } = bridge;
    let plan = await this.planFor(bridge, o.storedHadContent, relay.serverText(), o.localBase);
    if (this.cancelled()) return null;
    // this device's own text, to be joined with the server's
    let local = "";
    if (plan === "join" && o.storedHadContent) local = (await bridge.ingestNow(), bridge.text.toString());
    else if (plan === "join") local = await this.o.deps.readFile(bridge.path).catch(() => "");
    if (plan === "join" && session.readOnly) plan = "trash";
    if (plan === "trash") {
      const movedTo = await this.o.deps.trashFile(bridge.path);
      console.warn(`[upload] local copy differed from the server's; moved to ${movedTo} before writing the server's text: ${bridge.path} (doc ${docId})`);
      this.o.deps.onTrashed?.(docId, bridge.path, movedTo);
      if (this.cancelled()) return null;
    }
    // the seed makes way for the server's copy; its text is in `local`, or in the trash
    if (o.apart && relay.serverText().length > 0) dropText(bridge);
    relay.takeServerChanges();
    if (!session.readOnly) {
      // a file that no stored document holds was weighed above: it seeds an
      // empty server copy, and is never inserted next to the same text
      if (plan === "merge" || plan === "seed") await bridge.seedFromFileIfEmpty();
      if (plan === "join") {
        editTo(bridge, joinedText(o.localBase!, relay.serverText(), local));
        // the file's text is in the document now, and an ingest finds it there
        if (!o.storedHadContent) await bridge.fileTakenIn(local);
      }
      bridge.fileWeighed();
    }
    return plan;
  }

  // What to do with the file when the store held nothing for the document.
  // Weighed as the document is now: while the session was connecting, the
  // manager may have taken an edit of the file into this resident bridge,
  // and that text is this device's own, not unknown.
  private async planFor(bridge: NoteBridge, storedHadContent: boolean, serverText: string, localBase: string | null): Promise<ColdPlan> {
    if (storedHadContent) return decideColdApply({ storedHadContent, fileText: "", serverText, docText: "", localBase });
    // changes of the document's own were an ingest of the file: its text is in
    if (ownChanges(bridge)) return "merge";
    // like the bridge's own seeding, an unreadable file counts as empty
    const fileText = await this.o.deps.readFile(bridge.path).catch(() => "");
    return decideColdApply({ storedHadContent, fileText, serverText, docText: bridge.text.toString(), localBase });
  }

  // Takes the file into the document, except that an empty placeholder never
  // empties a document with text: the text is written back instead, or the
  // placeholder would reach every member.
  private async takeIn(bridge: NoteBridge): Promise<boolean> {
    if (bridge.text.length > 0) {
      const fileText = await this.o.deps.readFile(bridge.path).catch(() => null);
      const placeholder = this.o.deps.localBase?.(bridge.docId) === "" || bridge.knownFileText === "";
      if (writesTextBack({ fileText, docText: bridge.text.toString(), placeholder })) {
        if (this.cancelled()) return false;
        await this.o.deps.writeFile(bridge.path, bridge.serialize());
        console.warn(`[upload] ${bridge.path} was empty on disk; its document's text was written back (doc ${bridge.docId})`);
        return false;
      }
    }
    return bridge.ingestNow();
  }

  private fail(note: PushNote, reason: string): void {
    this.failures.push({ docId: note.docId, relPath: note.relPath, reason });
    this.progress.doc(note.docId, "error");
    this.progress.item("failed");
    this.streak += 1;
    if (this.streak >= this.streakLimit && !this.aborted) {
      this.aborted = true;
      console.warn(`[upload] ${this.streak} consecutive failures — stopping the run for this vault`);
    }
  }
}
