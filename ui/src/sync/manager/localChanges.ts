// What the watcher reports of the vault's files: moves followed first (the
// watcher's own pairs, or removals matched with new files by name or text),
// then each changed note queued and pushed after a short quiet moment.
import type { NoteBridge } from "../../bridge/NoteBridge";
import { listTree } from "../../commands/commands";
import type { FileChange, FileMove } from "../../commands/types";
import type { VaultScope } from "../core/vaultScope";
import type { PushNote } from "../push/contentPushRun";
import { writesTextBack } from "../push/emptiedFile";
import { splitTree } from "../registry/tree";
import { afterRun, newRun, startContentRunIfNeeded } from "./contentRuns";
import { splitEchoes, withoutEchoes } from "./echoChecks";
import { LOCAL_PUSH_DELAY_MS, LOCAL_PUSH_REARM_MS } from "./managerDeps";
import type { ManagerContext } from "./managerContext";
import { moveCandidates, type MoveCandidate } from "./outsideMoves";
import { retryWhileBusy } from "./runRetry";
import { followWatchedMoves, type MoveDocs } from "./watchedMoves";

export function handleLocalFilesChanged(m: ManagerContext, changes: FileChange[], moves: readonly FileMove[] = []): void | Promise<void> {
  if (!m.live()) {
    const run = m.run;
    if (run && !run.enabled && m.isCurrent()) run.startReports.push({ changes, moves });
    return;
  }
  const scope = m.run!.scope;
  const enabled = () => m.run?.enabled ?? false;
  // The watcher's pairs land first, so that no pass meanwhile writes the
  // old path back or registers the new one as another note.
  if (moves.length > 0) {
    return followWatchedMoves(m.registry, outsideMoveDocs(m), () => scope.isCurrent(), moves)
      .catch((e) => console.error("[sync] move propagate failed", e))
      .then(() => {
        if (scope.isCurrent() && enabled()) takeChanges(m, changes);
      });
  }
  const isMapped = (path: string) => m.registry.getMapping(path) !== null;
  const movedByUs = (path: string) => m.registry.isInboundMoving(path);
  if (!changes.some((c) => c.kind === "removed" && isMapped(c.path) && !movedByUs(c.path))) {
    takeChanges(m, changes);
    return;
  }
  // The moves land first, so that no pass meanwhile writes the old path
  // back or registers the new one as another note. The new paths are read
  // from the tree: a note moved into a new folder may be reported only as
  // that folder.
  void findMoves(scope, changes, isMapped)
    .then((found) => followMoves(m, scope, found))
    .catch((e) => console.error("[sync] move propagate failed", e))
    .then(() => {
      if (scope.isCurrent() && enabled()) takeChanges(m, changes);
    });
}

// In the order they came, each move followed before the next report.
export async function followStartReports(m: ManagerContext, scope: VaultScope): Promise<void> {
  const run = m.run!;
  const reports = run.startReports;
  run.startReports = [];
  for (const { changes, moves } of reports) {
    if (!scope.isCurrent() || m.run?.scope !== scope || !m.run.enabled) return;
    await handleLocalFilesChanged(m, changes, moves);
  }
}

async function findMoves(scope: VaultScope, changes: FileChange[], isMapped: (path: string) => boolean): Promise<MoveCandidate[]> {
  const tree = await listTree(scope.vaultEpoch ?? undefined);
  if (!scope.isCurrent()) return [];
  const added = splitTree(tree)
    .notes.filter((path) => !isMapped(path))
    .map((path): FileChange => ({ path, kind: "modified" }));
  return moveCandidates([...changes.filter((c) => c.kind === "removed"), ...added], isMapped);
}

async function followMoves(m: ManagerContext, scope: VaultScope, moves: MoveCandidate[]): Promise<void> {
  const epoch = scope.vaultEpoch ?? null;
  const io = m.io(epoch);
  const registry = m.registry;
  for (const mv of moves) {
    const mapping = registry.getMapping(mv.from);
    if (!mapping || registry.getMapping(mv.to) || registry.isInboundMoving(mv.from)) continue;
    if (!mv.sameName) {
      const [text, stored] = await Promise.all([io.readFile(mv.to).catch(() => null), registry.storedText(mapping.docId, epoch)]);
      if (!scope.isCurrent()) return;
      if (text === null || stored === "" || text !== stored) continue;
    }
    await outsideMoveDocs(m).releaseDoc(mapping.docId);
    if (!scope.isCurrent()) return;
    await registry.renamePath(mv.from, mv.to);
    if (!scope.isCurrent()) return;
    if (registry.getMapping(mv.to)?.docId === mapping.docId) m.notePathChanged(mapping.docId, mv.from, mv.to);
  }
}

// A move another program made: the file is at its new path already. The
// open note lets go of it as before; a document the store holds (a push
// run's) is not closed, since closing it would write its text at the old
// path and bring that back: the registry's move points it at the new one.
function outsideMoveDocs(m: ManagerContext): MoveDocs {
  return {
    releaseDoc: (docId) => (m.openDocId() === docId ? m.releaseDoc(docId) : Promise.resolve()),
    notePathChanged: (docId, from, to) => m.notePathChanged(docId, from, to),
  };
}

function takeChanges(m: ManagerContext, changes: FileChange[]): void {
  if (!m.live()) return;
  const run = m.run!;
  const { direct, maybeEchoes } = splitEchoes(run.ownWrites, changes, (path) => m.registry.getMapping(path) !== null);
  takeReportedChanges(m, direct);
  if (maybeEchoes.length === 0) return;
  run.echoChecks += 1;
  void withoutEchoes(m.io(run.scope.vaultEpoch ?? null), run.scope, run.ownWrites, maybeEchoes)
    .then((changed) => {
      if (run.scope.isCurrent() && m.run === run) takeReportedChanges(m, changed);
    })
    .catch((e) => console.error("[sync] echo check failed", e))
    .finally(() => {
      run.echoChecks -= 1;
    });
}

function takeReportedChanges(m: ManagerContext, changes: FileChange[]): void {
  if (!m.live()) return;
  const run = m.run!;
  const scope = run.scope;
  let needPull = false;
  for (const change of changes) {
    if (change.kind === "removed") continue;
    if (change.kind === "tree") {
      needPull = true;
      continue;
    }
    const mapping = m.registry.getMapping(change.path);
    if (!mapping) {
      needPull = true;
      continue;
    }
    const store = run.docStore;
    if (store?.suppressedDoc() === mapping.docId) continue;
    // the file changed again: only taking it in carries this change
    run.mergedChanges.delete(mapping.docId);
    run.localChanges.set(mapping.docId, change.path);
    armLocalPush(m, LOCAL_PUSH_DELAY_MS);
    const bridge = store?.peekResident(mapping.docId);
    if (bridge) {
      takeIn(m, bridge, scope).catch((e) => console.error("[sync] resident ingest failed", e));
    }
  }
  if (needPull) m.handleRegistryChanged();
}

// An empty placeholder never empties a document with text: the text is
// written back, or the empty note would reach every member.
async function takeIn(m: ManagerContext, bridge: NoteBridge, scope: VaultScope): Promise<void> {
  if (bridge.text.length > 0) {
    const io = m.io(scope.vaultEpoch ?? null);
    const fileText = await io.readFile(bridge.path).catch(() => null);
    if (!scope.isCurrent()) return;
    if (writesTextBack({ fileText, docText: bridge.text.toString(), placeholder: m.registry.localBase(bridge.docId) === "" || bridge.knownFileText === "" })) {
      await io.writeFileAtomic(bridge.path, bridge.serialize());
      console.warn(`[sync] ${bridge.path} was empty on disk; its document's text was written back (doc ${bridge.docId})`);
      return;
    }
  }
  const changed = await bridge.ingestNow();
  if (changed && scope.isCurrent()) m.run?.divergedDocs.add(bridge.docId);
}

// A local change queued: pushed once the files have been quiet a moment.
// A content run that left notes behind is taken up again: one run at a
// time, so a retry that falls due during a run looks again shortly; local
// changes left queued go up after the bulk run.
export function retryStalledRun(m: ManagerContext): void {
  if (!m.live()) return;
  const run = m.run!;
  if (run.uploader?.isRunning()) {
    run.arm("retryTimer", retryWhileBusy(), () => retryStalledRun(m));
    return;
  }
  if (run.localChanges.size > 0) armLocalPush(m, LOCAL_PUSH_DELAY_MS);
  startContentRunIfNeeded(m);
}

export function armLocalPush(m: ManagerContext, ms: number): void {
  m.run?.arm("pushTimer", ms, () => runLocalPush(m));
}

function runLocalPush(m: ManagerContext): void {
  if (!m.live()) return;
  const run = m.run!;
  if (run.uploader?.isRunning()) {
    armLocalPush(m, LOCAL_PUSH_REARM_MS);
    return;
  }
  if (run.localChanges.size === 0) return;
  const notes: PushNote[] = [...run.localChanges].map(([docId, relPath]) => ({ docId, relPath }));
  run.localChanges.clear();
  run.mergedChanges.clear();
  const scope = run.scope;
  const started = newRun(m, scope, notes, {
    force: true,
    ingestFromFile: true,
    mustConnect: (docId) => m.run?.divergedDocs.has(docId) ?? false,
    markRecent: true,
    onPushed: (docId) => void m.run?.divergedDocs.delete(docId),
  });
  void afterRun(m, scope, started, "[sync] local change push failed");
}
