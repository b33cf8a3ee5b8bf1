// One note's collaborative document bound to its markdown file: the document
// is rebuilt from its stored log (or seeded from the file), every change is
// appended to the log, the text is written back shortly after each change,
// and outside changes of the file are merged in as a character diff.
import * as Y from "yjs";
import { applyTextEdits, changeRatio, diffToEdits, textDiff, textEdits } from "./textDiff";
import { threeWayMerge } from "./threeWayMerge";
import { trimUndoStack } from "./undoTrim";
import { localDoc } from "./localDoc";

export const BRIDGE_DEFAULTS = {
  ingestDebounceMs: 150,
  egestDebounceMs: 300,
  compactThreshold: 64,
  largeDiffRatio: 0.6,
  undoCaptureTimeoutMs: 500,
  undoStackLimit: 500,
};

export type BridgeConfig = typeof BRIDGE_DEFAULTS;

export const ORIGIN_PERSISTENCE = "persistence";
export const ORIGIN_DISK = "disk";
export const ORIGIN_EDITOR = "editor";
export const ORIGIN_REMOTE = "remote";

export interface StoredState {
  snapshot: Uint8Array | null;
  updates: Uint8Array[];
  updateCount: number;
}

export interface BridgePersistence {
  loadState(docId: string): Promise<StoredState>;
  appendUpdate(docId: string, update: Uint8Array): Promise<unknown>;
  saveSnapshot(docId: string, snapshot: Uint8Array, stateVector: Uint8Array): Promise<unknown>;
}

type TimerId = unknown;

export interface BridgeIo {
  readFile(path: string): Promise<string>;
  writeFileAtomic(path: string, text: string): Promise<unknown>;
  sha256(text: string): Promise<string> | string;
  persistence: BridgePersistence;
  reindex?(path: string): Promise<unknown> | void;
  onError?(error: unknown, context: string): void;
  setTimeout?(fn: () => void, ms: number): TimerId;
  clearTimeout?(id: TimerId): void;
  // milliseconds on the clock the timers run on
  now?(): number;
}

export interface OpenOptions {
  docId: string;
  path: string;
  seedFromFile?: boolean;
  config?: Partial<BridgeConfig>;
}

// How many of its own recent writes the bridge recognises when the watcher
// reports them back; an older write's report can arrive after a newer write began.
const OWN_WRITES_KEPT = 16;

// A note whose file is not there yet (a teammate's new note, opened to take
// the server's text before that text is written) has nothing to seed from:
// that is no failure.
const isMissingFile = (e: unknown) => /No such file or directory|os error 2\)/.test(e instanceof Error ? e.message : String(e));

export class NoteBridge {
  readonly doc: Y.Doc;
  readonly text: Y.Text;
  readonly undoManager: Y.UndoManager;
  readonly docId: string;
  // where the note's file is; it follows the file when the file is moved
  private filePath: string;
  readonly cfg: BridgeConfig;
  readonly seedOnOpen: boolean;

  private readonly io: BridgeIo;
  private lastWrittenHash: string | null = null;
  // hashes of the texts this bridge wrote, newest last
  private ownWrites: string[] = [];
  // the text last written to the file or read from it: the common ancestor
  // when unsaved edits meet an outside change
  private baseText: string | null = null;
  private everHadContent = false;
  private logLength = 0;
  private observedUpdates = 0;
  private recoverySnapshotTaken = false;
  private ingestTimer: TimerId | null = null;
  private egestTimer: TimerId | null = null;
  // when the last change that asked for a write was made
  private egestAskedAt = 0;
  private egestRunning: Promise<void> | null = null;
  private ingestDirty = false;
  // Opened without seeding over a file with text and nothing stored: the
  // document holds none of that text, and only the caller can weigh it
  // against the server's copy (join, trash, seed). Until then nothing is
  // ingested and nothing written over it.
  private unweighed = false;
  // the end of the last turn at the file (an ingest, or a caller's withFileTurn)
  private fileTurn: Promise<void> = Promise.resolve();
  private destroyed = false;
  private listenersAttached = false;

  // updates not yet handed to the store, oldest first
  private unstored: Uint8Array[] = [];
  // appends on their way, and whether one failed since the last full snapshot
  private readonly appending = new Set<Promise<void>>();
  private logBroken = false;

  // The store is called after the task that made the update: a keystroke's
  // update reaches the socket and the screen first, and the updates of one
  // task go out together, in order.
  private readonly onDocUpdate = (update: Uint8Array) => {
    this.observedUpdates++;
    this.logLength++;
    this.unstored.push(update);
    if (this.unstored.length === 1) queueMicrotask(() => this.storeUpdates());
  };

  // Hands every waiting update to the store, in order. Called before a
  // snapshot replaces the log and when the bridge closes, so none is lost
  // or lands after the snapshot that already holds it.
  private storeUpdates(): void {
    const updates = this.unstored;
    this.unstored = [];
    for (const u of updates) {
      const append = this.io.persistence.appendUpdate(this.docId, u).then(
        () => {},
        (e) => {
          this.logBroken = true;
          this.report(e, "appendUpdate");
        },
      );
      this.appending.add(append);
      void append.then(() => this.appending.delete(append));
    }
  }

  // Resolves once every change made so far has reached the stored log: true
  // when the log holds all of them, false when an append failed (until a
  // snapshot of the whole document lands).
  async whenStored(): Promise<boolean> {
    this.storeUpdates();
    await Promise.all([...this.appending]);
    return !this.logBroken;
  }

  // whether every append so far has landed or is on its way without a failure
  get logIntact(): boolean {
    return !this.logBroken;
  }

  private readonly onTextChange = (_event: Y.YTextEvent, tr: Y.Transaction) => {
    if (this.text.length > 0) this.everHadContent = true;
    if (tr.origin !== ORIGIN_DISK) this.scheduleEgest();
  };

  private readonly onStackItemAdded = () => trimUndoStack(this.doc, this.undoManager, this.cfg.undoStackLimit);

  private constructor(io: BridgeIo, opts: OpenOptions) {
    this.io = io;
    this.docId = opts.docId;
    this.filePath = opts.path;
    this.cfg = { ...BRIDGE_DEFAULTS, ...(opts.config ?? {}) };
    this.seedOnOpen = opts.seedFromFile !== false;
    this.doc = localDoc();
    this.text = this.doc.getText("content");
    this.undoManager = new Y.UndoManager(this.text, {
      captureTimeout: this.cfg.undoCaptureTimeoutMs,
      trackedOrigins: new Set<unknown>([ORIGIN_EDITOR]),
    });
    this.undoManager.on("stack-item-added", this.onStackItemAdded);
  }

  static async open(io: BridgeIo, opts: OpenOptions): Promise<NoteBridge> {
    const bridge = new NoteBridge(io, opts);
    try {
      await bridge.load();
    } catch (e) {
      bridge.destroy();
      throw e;
    }
    return bridge;
  }

  private async load(): Promise<void> {
    const stored = await this.io.persistence.loadState(this.docId);
    if (stored.snapshot || stored.updates.length > 0) {
      Y.transact(
        this.doc,
        () => {
          if (stored.snapshot) Y.applyUpdate(this.doc, stored.snapshot, ORIGIN_PERSISTENCE);
          for (const u of stored.updates) Y.applyUpdate(this.doc, u, ORIGIN_PERSISTENCE);
        },
        ORIGIN_PERSISTENCE,
      );
      this.logLength = stored.updateCount;
      const text = this.text.toString();
      this.everHadContent = text.length > 0;
      this.attachListeners();
      await this.rememberOwn(text);
      this.baseText = text;
      if (text.length > 0) this.ingest();
      if (stored.updateCount > this.cfg.compactThreshold) await this.compact();
      return;
    }
    this.attachListeners();
    let fileText = "";
    try {
      fileText = await this.io.readFile(this.path);
    } catch (e) {
      if (!isMissingFile(e)) this.report(e, "seed:readFile");
    }
    if (this.seedOnOpen && fileText.length > 0) {
      this.doc.transact(() => this.text.insert(0, fileText), ORIGIN_DISK);
    }
    this.unweighed = !this.seedOnOpen && fileText.length > 0;
    await this.rememberOwn(fileText);
    this.baseText = fileText;
  }

  private attachListeners() {
    this.doc.on("update", this.onDocUpdate);
    this.text.observe(this.onTextChange);
    this.listenersAttached = true;
  }

  // Records a text known to be in the file (read or about to be written).
  private async rememberOwn(text: string): Promise<string> {
    const hash = await this.io.sha256(text);
    this.lastWrittenHash = hash;
    this.ownWrites = this.ownWrites.filter((h) => h !== hash);
    this.ownWrites.push(hash);
    if (this.ownWrites.length > OWN_WRITES_KEPT) this.ownWrites.shift();
    return hash;
  }

  private async compact(): Promise<void> {
    this.storeUpdates();
    const snapshot = Y.encodeStateAsUpdate(this.doc);
    const vector = Y.encodeStateVector(this.doc);
    await this.io.persistence.saveSnapshot(this.docId, snapshot, vector);
    this.logLength = 0;
    this.logBroken = false;
  }

  get path(): string {
    return this.filePath;
  }

  // Another program moved the file: later reads and writes go to its new
  // place, and a write waiting for the old place never brings it back.
  moveTo(path: string): void {
    this.filePath = path;
  }

  // --- timers -------------------------------------------------------------

  private setTimer(fn: () => void, ms: number): TimerId {
    return this.io.setTimeout ? this.io.setTimeout(fn, ms) : setTimeout(fn, ms);
  }

  private clearTimer(id: TimerId | null) {
    if (id === null) return;
    if (this.io.clearTimeout) this.io.clearTimeout(id);
    else clearTimeout(id as ReturnType<typeof setTimeout>);
  }

  private report(error: unknown, context: string) {
    if (this.io.onError) this.io.onError(error, context);
    else console.error(`[bridge:${context}]`, error);
  }

  // --- ingest -------------------------------------------------------------

  ingest(): void {
    if (this.destroyed) return;
    this.ingestDirty = true;
    this.clearTimer(this.ingestTimer);
    this.ingestTimer = this.setTimer(() => {
      this.ingestTimer = null;
      void this.drainIngest();
    }, this.cfg.ingestDebounceMs);
  }

  async ingestNow(): Promise<boolean> {
    if (this.destroyed) return false;
    this.clearTimer(this.ingestTimer);
    this.ingestTimer = null;
    this.ingestDirty = true;
    return this.drainIngest();
  }

  // An ingest takes its turn at the file: it never interleaves with a caller
  // that takes the file's text in by other means (withFileTurn).
  private drainIngest(): Promise<boolean> {
    return this.withFileTurn(() => this.drainIngestInTurn());
  }

  // Runs `fn` while no ingest reads or merges the file. A caller that puts
  // the file's text into the document itself (joining it with the server's
  // copy) does so here and records it with fileTakenIn; otherwise an ingest
  // running beside it, or just after it, would merge the same text in again
  // from the older base. `fn` must not wait for an ingest of this bridge.
  withFileTurn<T>(fn: () => Promise<T>): Promise<T> {
    const run = this.fileTurn.then(fn);
    this.fileTurn = run.then(
      () => {},
      () => {},
    );
    return run;
  }

  // The file's `text` is in the document now: an ingest of the same text
  // changes nothing, and a later outside change is merged against it.
  async fileTakenIn(text: string): Promise<void> {
    this.unweighed = false;
    await this.rememberOwn(text);
    this.baseText = text;
  }

  // The caller has weighed the file it opened over (see `unweighed`).
  fileWeighed(): void {
    this.unweighed = false;
  }

  get fileUnweighed(): boolean {
    return this.unweighed;
  }

  private async drainIngestInTurn(): Promise<boolean> {
    if (this.destroyed || !this.ingestDirty) return false;
    this.ingestDirty = false;
    if (this.unweighed) return false;
    let fileText: string;
    try {
      fileText = await this.io.readFile(this.path);
    } catch (e) {
      this.report(e, "ingest:readFile");
      return false;
    }
    const hash = await this.io.sha256(fileText);
    if (this.destroyed) return false;
    // Our own write (the newest or an earlier one still being reported).
    const own = this.ownWrites.indexOf(hash);
    if (hash === this.lastWrittenHash || own >= 0) {
      if (hash === this.lastWrittenHash) this.ownWrites = [hash];
      return false;
    }
    const current = this.text.toString();
    if (current === fileText) {
      await this.rememberOwn(fileText);
      this.baseText = fileText;
      return false;
    }
    // Edits not yet in the file are kept: the outside change is merged
    // relative to the text the file held when the bridge last wrote or read it.
    // Without unsaved edits (current equals that text) the merge is the file's text.
    const base = this.baseText ?? current;
    const target = threeWayMerge(base, current, fileText);
    this.baseText = fileText;
    if (target === current) return false;
    const diff = textDiff(current, target);
    if (changeRatio(diff, current, target) > this.cfg.largeDiffRatio) {
      try {
        this.storeUpdates();
        await this.io.persistence.saveSnapshot(this.docId, Y.encodeStateAsUpdate(this.doc), Y.encodeStateVector(this.doc));
        this.logLength = 0;
        this.logBroken = false;
        this.recoverySnapshotTaken = true;
      } catch (e) {
        this.report(e, "ingest:recoverySnapshot");
      }
      if (this.destroyed) return false;
    }
    // The text may have moved on during the snapshot's await.
    const now = this.text.toString();
    const edits = now === current ? diffToEdits(diff, current, target) : textEdits(now, threeWayMerge(base, now, fileText));
    this.doc.transact(() => applyTextEdits(this.text, edits), ORIGIN_DISK);
    // A merged text holds edits the file lacks: it still has to be written.
    if (this.text.toString() !== fileText && this.egestTimer === null) this.scheduleEgest();
    return true;
  }

  // --- egest --------------------------------------------------------------

  // The write follows the last change by the quiet time. A change only notes
  // its time while a timer is armed (the timer waits out the rest when it
  // fires): every key of a burst would otherwise clear and set a timer on
  // its way to the socket and to the screen.
  private scheduleEgest() {
    if (this.destroyed) return;
    this.egestAskedAt = this.now();
    if (this.egestTimer === null) this.armEgest(this.cfg.egestDebounceMs);
  }

  private armEgest(ms: number) {
    this.egestTimer = this.setTimer(() => {
      // (a clock set back counts as the quiet time over)
      const since = this.now() - this.egestAskedAt;
      if (since >= 0 && since < this.cfg.egestDebounceMs) return this.armEgest(this.cfg.egestDebounceMs - since);
      this.egestTimer = null;
      void this.runEgest();
    }, ms);
  }

  private now(): number {
    return this.io.now ? this.io.now() : Date.now();
  }

  private runEgest(): Promise<void> {
    const run = this.drainEgest().finally(() => {
      if (this.egestRunning === run) this.egestRunning = null;
    });
    this.egestRunning = run;
    return run;
  }

  private async drainEgest(): Promise<void> {
    if (this.destroyed) return;
    if (this.unweighed && this.text.length > 0) {
      // the server's text reached the document before the file was weighed
      const fileText = await this.io.readFile(this.path).catch(() => null);
      if (this.destroyed || (this.unweighed && fileText !== null && fileText !== this.text.toString())) return;
      this.unweighed = false;
    }
    // A change another program made since the file was last read or written
    // is taken in before the write, never written over: the watcher's report
    // of it can come after this write is due.
    if (await this.fileChangedOutside()) {
      this.ingestDirty = true;
      await this.drainIngest();
      if (this.destroyed) return;
      // the merge scheduled a write of its own; this one writes its text
      this.clearTimer(this.egestTimer);
      this.egestTimer = null;
    }
    const text = this.text.toString();
    if (text.length === 0 && !this.everHadContent) {
      let fileText = "";
      try {
        fileText = await this.io.readFile(this.path);
      } catch {
        fileText = "";
      }
      if (fileText.length > 0) {
        console.warn(`[bridge] refusing to egest empty over non-empty file: ${this.path} (doc ${this.docId})`);
        return;
      }
    }
    await this.rememberOwn(text);
    this.baseText = text;
    try {
      await this.io.writeFileAtomic(this.path, text);
      if (this.io.reindex) await this.io.reindex(this.path);
    } catch (e) {
      this.report(e, "egest:write");
      // The merge base must be what the file really holds, or a later outside
      // change would be merged as if it undid the unwritten typing.
      try {
        this.baseText = await this.io.readFile(this.path);
      } catch {
        // unreadable: the text stays the best guess
      }
    }
  }

  private async fileChangedOutside(): Promise<boolean> {
    let fileText: string;
    try {
      fileText = await this.io.readFile(this.path);
    } catch {
      // missing (moved to the trash, not written yet) or unreadable: nothing to keep
      return false;
    }
    if (this.baseText === null || fileText === this.baseText) return false;
    return !this.ownWrites.includes(await this.io.sha256(fileText));
  }

  async flushEgest(): Promise<void> {
    if (this.egestTimer !== null) {
      this.clearTimer(this.egestTimer);
      this.egestTimer = null;
      await this.runEgest();
      return;
    }
    // A write already on its way: done when it lands.
    if (this.egestRunning) await this.egestRunning;
  }

  // --- seeding, editing, remote updates -----------------------------------

  async seedFromFileIfEmpty(): Promise<boolean> {
    if (this.destroyed || this.text.length > 0) return false;
    let fileText: string;
    try {
      fileText = await this.io.readFile(this.path);
    } catch (e) {
      if (!isMissingFile(e)) this.report(e, "seed:readFile");
      return false;
    }
    if (this.destroyed || fileText.length === 0 || this.text.length > 0) return false;
    this.unweighed = false;
    this.doc.transact(() => this.text.insert(0, fileText), ORIGIN_DISK);
    await this.rememberOwn(fileText);
    this.baseText = fileText;
    return true;
  }

  edit(fn: (text: Y.Text) => void): void {
    this.doc.transact(() => fn(this.text), ORIGIN_EDITOR);
  }

  applyRemote(update: Uint8Array): void {
    Y.applyUpdate(this.doc, update, ORIGIN_REMOTE);
  }

  serialize(): string {
    return this.text.toString();
  }

  get pendingLogLength(): number {
    return this.logLength;
  }
  get updatesObserved(): number {
    return this.observedUpdates;
  }
  get hasRecoverySnapshot(): boolean {
    return this.recoverySnapshotTaken;
  }
  get lastHash(): string | null {
    return this.lastWrittenHash;
  }
  // The text the file held when the bridge last wrote or read it.
  get knownFileText(): string | null {
    return this.baseText;
  }
  get undoDepth(): number {
    return this.undoManager.undoStack.length;
  }
  get isDestroyed(): boolean {
    return this.destroyed;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.clearTimer(this.ingestTimer);
    this.clearTimer(this.egestTimer);
    this.ingestTimer = null;
    this.egestTimer = null;
    this.storeUpdates();
    if (this.listenersAttached) {
      this.text.unobserve(this.onTextChange);
      this.doc.off("update", this.onDocUpdate);
    }
    this.undoManager.off("stack-item-added", this.onStackItemAdded);
    this.undoManager.destroy();
    this.doc.destroy();
  }
}
