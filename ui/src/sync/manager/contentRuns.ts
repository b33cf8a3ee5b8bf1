// The content runs: the bulk run that brings every note the server lacks or
// has not confirmed up to date, the push of local changes, and the phases
// the progress shows around them (downloading, uploading, done or error).
import { listTree } from "../../commands/commands";
import { SHARED_SOCKET_PUSH_POOL_SIZE } from "../core/runPool";
import type { ProgressSink } from "../core/progressSink";
import type { VaultScope } from "../core/vaultScope";
import { ContentPushRun, type ContentPushDeps, type ContentPushResult, type PushNote } from "../push/contentPushRun";
import { NoteSyncSession } from "../session/noteSyncSession";
import { SharedNoteSocket } from "../session/sharedNoteSocket";
import { agreedMoment, findClosedEdits, takeInClosedEdits } from "./closedEdits";
import { DOWNLOAD_WATCHDOG_MS } from "./managerDeps";
import type { ManagerContext } from "./managerContext";
import { retryAfterRun, type RunOutcome } from "./runRetry";
import type { SyncProgress } from "./syncProgress";

export interface RunOptions {
  force?: boolean;
  ingestFromFile?: boolean;
  include?: (docId: string) => boolean;
  priority?: (docId: string) => boolean;
  mustConnect?: (docId: string) => boolean;
  markRecent: boolean;
  onPushed: (docId: string) => void;
}

// Edits another program made while the program was closed raise no event.
// Marked unpushed before they are taken in, so a crash meanwhile finds them
// again; the content run then pushes them.
export async function takeClosedEdits(m: ManagerContext, scope: VaultScope): Promise<void> {
  const startedAt = Date.now();
  const io = m.io(scope.vaultEpoch ?? null);
  const registry = m.registry;
  const stop = () => !scope.isCurrent() || m.run?.scope !== scope;
  const edits = await findClosedEdits({
    listTree: () => listTree(scope.vaultEpoch ?? undefined),
    readFile: (path) => io.readFile(path),
    storedText: (docId) => registry.storedText(docId, scope.vaultEpoch ?? null),
    notes: () => registry.mappedNotes(),
    agreedAt: registry.filesAgreedAt,
    shouldStop: stop,
    signal: scope.signal,
  });
  if (stop()) return;
  for (const n of edits) registry.markUnpushed(n.docId);
  // a first start keeps its moment from here on
  if (registry.filesAgreedAt === null) registry.filesAgreed(startedAt);
  await registry.flushCheckpoint();
  await takeInClosedEdits(io, edits, stop);
  if (!stop()) m.run!.closedScanned = true;
}

// Nothing local waits: the files agree with their documents up to a moment ago.
export function keepAgreedMoment(m: ManagerContext): void {
  const run = m.run!;
  const facts = { scanned: run.closedScanned, localWaiting: run.localChanges.size > 0, running: run.uploader?.isRunning() ?? false };
  const at = agreedMoment({ ...facts, unpushed: m.registry.hasUnpushed() }, Date.now());
  if (at !== null) m.registry.filesAgreed(at);
}

export function startContentRunIfNeeded(m: ManagerContext): void {
  const run = m.run;
  if (!m.live() || !run || run.uploader?.isRunning()) return;
  if (run.vaultEngine && !run.vaultEngine.backfillSettled()) return;
  const registry = m.registry;
  // Comes after every update a teammate's typing sends: with nothing
  // unpushed and no note the server lacks, no note needs looking at.
  const idle = !registry.hasUnpushed() && run.serverEmpty.size === 0;
  const openDoc = m.openDocId();
  const notes = idle ? [] : registry.mappedNotes();
  const work = notes.filter((n) => n.docId !== openDoc && (!registry.isPushed(n.docId) || run.serverEmpty.has(n.docId)));
  const scope = run.scope;
  if (work.length === 0) {
    keepAgreedMoment(m);
    const stalled = run.channelStalled;
    run.channelStalled = false;
    const phase = run.progress?.snapshot().phase;
    if (phase !== "done" && !(phase === "error" && !stalled)) completeRun(m);
    return;
  }
  const started = newRun(m, scope, notes, {
    include: (docId) => m.run?.serverEmpty.has(docId) ?? false,
    priority: (docId) => m.run?.serverEmpty.has(docId) ?? false,
    markRecent: false,
    onPushed: (docId) => {
      m.run?.divergedDocs.delete(docId);
      m.run?.serverEmpty.delete(docId);
    },
  });
  run.bulkRun = afterRun(m, scope, started, "[sync] content sync failed", true);
  // The open note goes up through its own session, beside the run: the
  // count shows it too, and it is ticked once its session confirms it.
  const open = m.openDocId();
  if (open !== null && !registry.isPushed(open) && notes.some((n) => n.docId === open)) {
    run.openCounted = open;
    run.progress?.addTotal(1);
  }
}

// A run of the current vault over `notes`, made its uploader.
export function newRun(m: ManagerContext, scope: VaultScope, notes: PushNote[], o: RunOptions): { run: ContentPushRun; socket: SharedNoteSocket } {
  const vault = m.run!;
  const store = vault.docStore!;
  const epoch = scope.vaultEpoch ?? null;
  const io = m.io(epoch);
  const registry = m.registry;
  const vaultId = registry.vaultId!;
  const makeSession = m.deps.newSession ?? ((opts) => new NoteSyncSession(opts));
  // the run's sessions share one socket, which ends with the run
  const socket = new SharedNoteSocket();
  const deps: ContentPushDeps = {
    acquire: (docId, path) => store.promote(docId, path, { markRecent: o.markRecent, pin: true, seedFromFile: false }),
    release: (docId) => store.demote(docId),
    connect: ({ docId, vaultId: v, doc }) => makeSession({ api: m.deps.api, doc, docId, vaultId: v, createProvider: socket.providers }),
    readFile: (path) => io.readFile(path),
    writeFile: (path, text) => io.writeFileAtomic(path, text),
    trashFile: (path) => m.trashFile(path, epoch),
    localBase: (docId) => registry.localBase(docId),
    createdHere: (docId) => registry.isCreatedHere(docId),
    onJoined: (docId) => registry.dropLocalBase(docId),
    onTrashed: (docId, path, movedTo) => m.trashed(docId, path, movedTo),
  };
  let run: ContentPushRun | null = null;
  run = new ContentPushRun({
    vaultId,
    notes,
    deps,
    isPushed: (docId) => registry.isPushed(docId),
    markPushed: (docId) => {
      registry.markPushed(docId);
      // A merge the store made before this push opened the document went up
      // with it (no merge is made while the document is resident): pushing
      // it again would only open every such note a second time.
      if (m.run?.mergedChanges.delete(docId)) m.run.localChanges.delete(docId);
      o.onPushed(docId);
    },
    // also the note being opened, whose document the store has let go of
    skip: (docId) => docId === m.openDocId() || docId === store.suppressedDoc(),
    progress: vault.progress ?? undefined,
    concurrency: SHARED_SOCKET_PUSH_POOL_SIZE,
    shouldStop: () => !scope.isCurrent() || m.run?.uploader !== run,
    signal: scope.signal,
    ...(o.force ? { force: true } : {}),
    ...(o.ingestFromFile ? { ingestFromFile: true } : {}),
    ...(o.include ? { include: o.include } : {}),
    ...(o.priority ? { priority: o.priority } : {}),
    ...(o.mustConnect ? { mustConnect: o.mustConnect } : {}),
  });
  vault.uploader = run;
  return { run, socket };
}

export async function afterRun(
  m: ManagerContext,
  scope: VaultScope,
  { run, socket }: { run: ContentPushRun; socket: SharedNoteSocket },
  failure: string,
  bulk = false,
): Promise<void> {
  try {
    let result: ContentPushResult;
    try {
      result = await run.run();
    } finally {
      socket.destroy();
    }
    if (!scope.isCurrent() || m.run?.uploader !== run) return;
    // what did not go up waits for the next run, also after a restart
    const waiting = run.unsettledDocs().filter((docId) => docId !== m.openDocId());
    for (const docId of waiting) m.registry.markUnpushed(docId);
    // a local change stays queued, so that its file is taken in again when it goes up
    if (!bulk) requeueLocal(m, waiting);
    keepAgreedMoment(m);
    await m.registry.flushCheckpoint();
    m.emitStatus();
    if (result.cancelled || !scope.isCurrent()) return;
    armRetry(m, { pushed: result.pushed, waiting: waiting.length });
    completeRun(m);
    const vault = m.run;
    if (bulk && vault && vault.serverEmptyTruncated && result.pushed > 0 && result.failed === 0) {
      vault.serverEmptyTruncated = false;
      vault.vaultEngine?.refresh();
    }
  } catch (e) {
    console.error(failure, e);
  }
}

function requeueLocal(m: ManagerContext, docIds: readonly string[]): void {
  const vault = m.run!;
  for (const docId of docIds) {
    const path = m.registry.pathForDocId(docId);
    if (path !== null && !vault.localChanges.has(docId)) vault.localChanges.set(docId, path);
  }
}

// A run that stopped on its failures, or failed some notes, is not the last
// word: nothing else may come to start another (a quiet vault, a socket that
// is away), so the notes it left are taken up again after a delay that grows
// while tries get nothing through. Disabling or leaving the vault cancels it.
function armRetry(m: ManagerContext, outcome: RunOutcome): void {
  const vault = m.run!;
  const next = retryAfterRun(vault.retryAttempt, outcome);
  vault.retryAttempt = next.attempt;
  if (next.delayMs === null) return;
  console.warn(`[sync] ${outcome.waiting} notes did not go up; trying again in ${Math.round(next.delayMs)} ms`);
  vault.arm("retryTimer", next.delayMs, () => m.retryStalledRun());
}

export function completeRun(m: ManagerContext): void {
  const run = m.run;
  if (!m.isCurrent() || !run?.progress) return;
  run.downloadPhase = false;
  run.channelStalled = false;
  run.cancel("watchdog");
  const failed = (run.uploader?.failedDocs().length ?? 0) > 0 || m.registry.hasFailures();
  // a change still queued goes up in the next push run, which completes the round
  if (!failed && run.localChanges.size > 0) return;
  run.progress.phase(failed ? "error" : "done");
  run.progress.flush();
}

// --- the download phase

export function beginDownloadPhase(m: ManagerContext): void {
  const run = m.run!;
  const p = run.vaultEngine?.inboundProgress() ?? { done: 0, total: 0 };
  run.lastInboundDone = p.done;
  run.lastInboundTotal = p.total;
  run.downloadPhase = true;
  const scope = run.scope;
  run.arm("watchdog", DOWNLOAD_WATCHDOG_MS, () => {
    if (!scope.isCurrent() || !run.downloadPhase || run.vaultStatus === "synced") return;
    run.downloadPhase = false;
    run.channelStalled = true;
    run.progress?.phase("error");
    run.progress?.flush();
  });
  run.progress?.phase("downloading", p.total - p.done);
}

export function inboundProgress(m: ManagerContext, done: number, total: number): void {
  const run = m.run;
  if (!run || !run.downloadPhase || !m.isCurrent() || !run.progress) return;
  if (total > run.lastInboundTotal) run.progress.addTotal(total - run.lastInboundTotal);
  for (let i = run.lastInboundDone; i < done; i++) run.progress.item("ok");
  run.lastInboundDone = Math.max(run.lastInboundDone, done);
  run.lastInboundTotal = Math.max(run.lastInboundTotal, total);
}

// The registry's phase, total and item reports reach the progress only
// while no download or upload owns it; its document states always do.
export function mutedSink(m: ManagerContext, progress: SyncProgress): ProgressSink {
  const muted = () => (m.run?.downloadPhase ?? false) || (m.run?.uploader?.isRunning() ?? false);
  return {
    phase: (phase, total) => {
      if (!muted()) progress.phase(phase as never, total);
    },
    addTotal: (n) => {
      if (!muted()) progress.addTotal(n);
    },
    item: (outcome) => {
      if (!muted()) progress.item(outcome);
    },
    doc: (docId, state) => progress.doc(docId, state),
    flush: () => progress.flush(),
  };
}
