// The documents of a synced vault that are not open in the editor. Up to
// `hotCap` of them stay resident as bridges; an update for any other is
// applied by opening it briefly. Every document has at most one bridge at a
// time: two bridges of one document would take each other's file writes in as
// outside changes and insert that text twice.
import * as Y from "yjs";
import type { NoteBridge, BridgeIo } from "../../bridge/NoteBridge";
import { BridgeTurns } from "./bridgeTurns";
import { nativeBridgeIo } from "../../bridge/nativeBridgeIo";
import { trashNote } from "../../commands";
import { applyToColdBridge, checkUpdate, holdsContent, trashStamp } from "./coldApply";
import { timersOf } from "../core/timers";
import { HeldUpdates } from "./heldUpdates";
import { RECENT_DOCS_LIMIT, RecentDocs } from "./recentDocs";
import { StateVectorCache } from "./stateVectorCache";
import { updateCoveredBy } from "./updateCoverage";
import type { PromoteOptions, VaultDocStoreOptions } from "./docStoreOptions";
import { emptyManifest } from "./stateVectorManifest";

export const DEFAULT_HOT_CAP = 100;
export { RECENT_DOCS_LIMIT };
export const MANIFEST_FLUSH_DELAY_MS = 1000;

export const STORE_DESTROYED = "the vault's document store has been closed";
export const DOC_OPEN_IN_EDITOR = "the note is open in the editor, whose bridge alone holds it";

export type { PromoteOptions, VaultDocStoreOptions };

interface Resident {
  path: string;
  bridge: NoteBridge;
  touch: number;
  pinned: boolean;
}

const ignore = () => {};

export class VaultDocStore {
  private readonly io: BridgeIo;
  private readonly resolvePath: (docId: string) => string | null;
  private readonly onExternalMerge: (docId: string) => void;
  private readonly onConverged: (docId: string) => void;
  private readonly onTrashed: (docId: string, path: string, movedTo: string) => void;
  private readonly localBase: (docId: string) => string | null;
  private readonly createdHere: (docId: string) => boolean;
  private readonly onJoined: (docId: string) => void;
  private readonly onHeld: (docId: string) => void;
  private readonly trashFile: (path: string) => Promise<string>;
  private readonly hotCap: number;
  private readonly svs: StateVectorCache;
  private readonly turns: BridgeTurns;

  private readonly residents = new Map<string, Resident>();
  // the bridge a server update is being applied through, per document
  private readonly coldBridges = new Map<string, NoteBridge>();
  // documents whose resident bridge is being opened
  private readonly openings = new Map<string, Promise<NoteBridge>>();
  private readonly coldChains = new Map<string, Promise<void>>();
  // Updates of stored documents whose file was missing, in arrival order,
  // each with its place in the order of holds. Written at the old path, the
  // note would come back there beside a copy another program moved
  // elsewhere, and its new text would keep the pass from knowing that copy
  // as this note by the stored text.
  private readonly held = new HeldUpdates();
  private readonly recent = new RecentDocs();
  private touchCounter = 0;
  // the order in which vectors were taken, and the latest remembered per document
  private svSeq = 0;
  private readonly svOrder = new Map<string, number>();
  private readonly remembering = new Set<Promise<void>>();
  private suppressed: string | null = null;
  private destroyed = false;
  private retirement: Promise<void> | null = null;

  constructor(options: VaultDocStoreOptions = {}) {
    const epoch = options.vaultEpoch ?? null;
    this.io = options.io ?? nativeBridgeIo(epoch);
    this.turns = new BridgeTurns(this.io);
    this.resolvePath = options.resolvePath ?? (() => null);
    this.onExternalMerge = options.onExternalMerge ?? ignore;
    this.onConverged = options.onConverged ?? ignore;
    this.onTrashed = options.onTrashed ?? ignore;
    this.localBase = options.localBase ?? (() => null);
    this.createdHere = options.createdHere ?? (() => false);
    this.onJoined = options.onJoined ?? ignore;
    this.onHeld = options.onHeld ?? ignore;
    this.trashFile = options.trashFile ?? ((path) => trashNote(path, trashStamp(), epoch));
    this.hotCap = options.hotCap ?? DEFAULT_HOT_CAP;
    const timers = timersOf(options.setTimeoutImpl, options.clearTimeoutImpl);
    this.svs = new StateVectorCache(options.manifest ?? emptyManifest, timers, MANIFEST_FLUSH_DELAY_MS);
  }

  // --- what the vault-wide socket reads and feeds ---------------------------

  whenReady(): Promise<void> {
    return this.svs.ready;
  }

  knownDocs(): string[] {
    return this.svs.ids();
  }

  async stateVector(docId: string): Promise<Uint8Array | null> {
    const r = this.residents.get(docId);
    // a bridge whose log missed an update answers with what the log holds
    return r && r.bridge.logIntact ? Y.encodeStateVector(r.bridge.doc) : this.svs.get(docId);
  }

  recentDocs(): string[] {
    return this.recent.newestFirst();
  }

  applyUpdate(docId: string, update: Uint8Array): Promise<void> {
    return this.deliver(docId, update, false);
  }

  // `afterPass`: a held update, whose file the registry has since written
  // back or followed to its new place; it is applied whatever the disk holds.
  private async deliver(docId: string, update: Uint8Array, afterPass: boolean): Promise<void> {
    // a closed store writes nothing more
    if (this.destroyed || docId === this.suppressed) return;
    const r = this.residents.get(docId);
    if (r) {
      // Yjs can take in part of a malformed update before it throws; checked
      // first, a bad one changes nothing and the next hello asks for it again
      checkUpdate(update);
      r.bridge.applyRemote(update);
      // a resident document merges the server's copy with what it took in
      // of the file: once it holds content, nothing of this device's is unjoined
      // (a file not weighed yet is joined by the push holding the bridge)
      if (holdsContent(r.bridge) && this.localBase(docId) !== null && !r.bridge.fileUnweighed) this.onJoined(docId);
      r.touch = ++this.touchCounter;
      void this.rememberSv(docId, r.bridge);
      return;
    }
    const opening = this.openings.get(docId);
    if (opening) {
      // it goes to the resident bridge once that is open, not to a second one
      await opening.catch(ignore);
      return this.deliver(docId, update, afterPass);
    }
    // an update the stored document already holds (the echo of a push) opens nothing
    if (!this.coldChains.has(docId) && updateCoveredBy(update, this.svs.get(docId))) return;
    return this.queueCold(docId, update, afterPass);
  }

  // Where the holds stand now; releaseHeld(mark) lets go of those made up to here.
  heldMark(): number {
    return this.held.mark();
  }

  heldDocs(): string[] {
    return this.held.docs();
  }

  // After a registry pass: the held updates land where the note is now.
  releaseHeld(mark: number): void {
    const due = this.held.takeUpTo(mark);
    for (const h of due) void this.deliver(h.docId, h.update, true).catch((e) => console.error("[vaultDocStore] held update failed", h.docId, e));
  }

  drop(docId: string): void {
    const r = this.residents.get(docId);
    if (r) {
      this.residents.delete(docId);
      void this.turns.retire(docId, r.bridge);
    }
    this.svs.forget(docId);
    // a vector on its way from before the drop is not remembered
    this.svOrder.set(docId, this.svSeq);
    this.recent.forget(docId);
  }

  // --- what the sync manager asks -------------------------------------------

  promote(docId: string, path: string, options: PromoteOptions = {}): Promise<NoteBridge> {
    if (this.destroyed) return Promise.reject(new Error(STORE_DESTROYED));
    // a second bridge beside the editor's would take its writes in as outside changes
    if (docId === this.suppressed) return Promise.reject(new Error(DOC_OPEN_IN_EDITOR));
    const r = this.residents.get(docId);
    if (r) {
      r.touch = ++this.touchCounter;
      if (options.pin !== undefined) r.pinned = options.pin;
      if (options.markRecent ?? true) this.recent.touch(docId);
      return Promise.resolve(r.bridge);
    }
    const pending = this.openings.get(docId);
    if (pending) return pending.then(() => this.promote(docId, path, options));
    const opening = this.openResident(docId, path, options);
    this.openings.set(docId, opening);
    const done = () => {
      if (this.openings.get(docId) === opening) this.openings.delete(docId);
    };
    opening.then(done, done);
    return opening;
  }

  private async openResident(docId: string, path: string, options: PromoteOptions): Promise<NoteBridge> {
    // the cold applies queued so far land in the store before the bridge loads it
    await this.coldChains.get(docId)?.catch(ignore);
    // the caller's path may be one the note was moved away from since it was queued
    const bridge = await this.turns.open(docId, this.resolvePath(docId) ?? path, options.seedFromFile ?? false);
    if (this.destroyed) {
      bridge.destroy();
      throw new Error(STORE_DESTROYED);
    }
    const now = this.resolvePath(docId);
    if (now !== null && now !== bridge.path) bridge.moveTo(now);
    this.residents.set(docId, { path: bridge.path, bridge, touch: ++this.touchCounter, pinned: options.pin ?? false });
    await this.rememberSv(docId, bridge);
    if (options.markRecent ?? true) this.recent.touch(docId);
    this.evict();
    return bridge;
  }

  async demote(docId: string): Promise<void> {
    await this.openings.get(docId)?.catch(ignore);
    const r = this.residents.get(docId);
    if (!r) return;
    this.residents.delete(docId);
    const remembered = this.rememberSv(docId, r.bridge);
    await this.turns.retire(docId, r.bridge);
    await remembered;
  }

  // Resolves once no bridge of the document is open or still writing, so the
  // caller may move its file.
  async release(docId: string): Promise<void> {
    const chain = this.coldChains.get(docId);
    const opening = this.openings.get(docId);
    await chain?.catch(ignore);
    await opening?.catch(ignore);
    const r = this.residents.get(docId);
    if (r) {
      this.residents.delete(docId);
      this.recent.forget(docId);
      await this.turns.retire(docId, r.bridge);
    }
    await this.turns.retired(docId);
  }

  // The note's file was moved (by another program, or by the app before the
  // registry heard of it): an open bridge writes to the new place from now on.
  // One still opening is pointed there once it is open.
  fileMoved(docId: string, to: string): void {
    this.coldBridges.get(docId)?.moveTo(to);
    const r = this.residents.get(docId);
    if (!r) return;
    r.path = to;
    r.bridge.moveTo(to);
  }

  peekResident(docId: string): NoteBridge | null {
    return this.residents.get(docId)?.bridge ?? null;
  }

  hotBridge(docId: string): NoteBridge | null {
    return this.peekResident(docId);
  }

  hotSize(): number {
    return this.residents.size;
  }

  pendingColdDocs(): string[] {
    return [...this.coldChains.keys()];
  }

  setSuppressedDoc(docId: string | null): void {
    this.suppressed = docId;
  }

  suppressedDoc(): string | null {
    return this.suppressed;
  }

  async flushStateVectors(): Promise<void> {
    await Promise.all([...this.remembering]);
    return this.svs.flush();
  }

  destroyAll(): Promise<void> {
    if (this.retirement) return this.retirement;
    this.destroyed = true;
    this.svs.close();
    const waits: Array<Promise<unknown>> = [];
    for (const [docId, r] of this.residents) waits.push(this.turns.retire(docId, r.bridge));
    for (const chain of this.coldChains.values()) waits.push(chain.catch(ignore));
    for (const opening of this.openings.values()) waits.push(opening.catch(ignore));
    waits.push(...this.turns.allRetiring());
    this.residents.clear();
    this.coldChains.clear();
    this.held.clear();
    this.recent.clear();
    this.suppressed = null;
    const run = (async () => {
      await Promise.all(waits);
      await Promise.all([...this.remembering]);
      await this.svs.flush();
      this.svs.clear();
    })();
    this.retirement = run;
    this.turns.close(run);
    return run;
  }

  // --- inside ---------------------------------------------------------------

  // The remembered vector tells the server what this device holds, so it
  // moves only once the bridge's log holds everything up to it: a vector
  // ahead of the log would never ask for the update the log missed again.
  // A later vector that lands first is not replaced by an earlier one.
  private rememberSv(docId: string, bridge: NoteBridge): Promise<void> {
    const sv = Y.encodeStateVector(bridge.doc);
    const seq = ++this.svSeq;
    const run = bridge.whenStored().then((stored) => {
      if (!stored || (this.svOrder.get(docId) ?? 0) >= seq) return;
      this.svOrder.set(docId, seq);
      this.svs.remember(docId, sv);
    });
    this.remembering.add(run);
    void run.then(() => this.remembering.delete(run));
    return run;
  }

  private evict(): void {
    while (this.residents.size > this.hotCap) {
      let victim: [string, Resident] | null = null;
      for (const entry of this.residents) {
        if (!entry[1].pinned && (victim === null || entry[1].touch < victim[1].touch)) victim = entry;
      }
      if (victim === null) return;
      this.residents.delete(victim[0]);
      void this.turns.retire(victim[0], victim[1].bridge);
    }
  }

  private queueCold(docId: string, update: Uint8Array, afterPass: boolean): Promise<void> {
    const prev = this.coldChains.get(docId);
    const step = (prev ? prev.catch(ignore) : Promise.resolve()).then(() => this.coldApply(docId, update, afterPass));
    this.coldChains.set(docId, step);
    const done = () => {
      if (this.coldChains.get(docId) === step) this.coldChains.delete(docId);
    };
    step.then(done, done);
    return step;
  }

  private async coldApply(docId: string, update: Uint8Array, afterPass: boolean): Promise<void> {
    const path = this.resolvePath(docId);
    if (path === null) return;
    checkUpdate(update);
    // a later update of a document with some held waits behind them
    const holding = this.held.holds(docId);
    if (!afterPass && (holding || (this.svs.get(docId) !== null && (await this.fileMissing(path))))) {
      this.held.hold(docId, update);
      this.onHeld(docId);
      return;
    }
    const bridge = await this.turns.open(docId, path, false);
    this.coldBridges.set(docId, bridge);
    try {
      const now = this.resolvePath(docId);
      if (now !== null && now !== bridge.path) bridge.moveTo(now);
      const converged = await applyToColdBridge(bridge, update, {
        readFile: (p) => this.io.readFile(p),
        trashFile: this.trashFile,
        onExternalMerge: this.onExternalMerge,
        onTrashed: this.onTrashed,
        localBase: this.localBase,
        createdHere: this.createdHere,
        onJoined: this.onJoined,
      });
      await this.rememberSv(docId, bridge);
      if (converged) this.onConverged(docId);
    } finally {
      if (this.coldBridges.get(docId) === bridge) this.coldBridges.delete(docId);
      bridge.destroy();
    }
  }

  private fileMissing(path: string): Promise<boolean> {
    return this.io.readFile(path).then(
      () => false,
      (e) => /No such file or directory|os error 2\)/.test(e instanceof Error ? e.message : String(e)),
    );
  }
}
