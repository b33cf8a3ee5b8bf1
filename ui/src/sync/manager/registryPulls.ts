// Registry passes asked for by the vault socket, the watcher and the badge:
// one after a short quiet moment, tried again while the server could not be
// reached, and a content run started once the pass is done.
import { pullRetryDelay, registrationWillRetry } from "../core/pullRetry";
import { startContentRunIfNeeded } from "./contentRuns";
import { REGISTRY_PULL_DELAY_MS } from "./managerDeps";
import type { ManagerContext } from "./managerContext";

// `changed`: the pass changed the maps, which the store hears of.
export function schedulePull(m: ManagerContext, changed: () => void, delayMs = REGISTRY_PULL_DELAY_MS): void {
  if (!m.live()) return;
  const run = m.run!;
  const scope = run.scope;
  run.arm("pullTimer", delayMs, () => {
    if (!scope.isCurrent()) return;
    // updates held for a missing file wait for this pass, not a later one
    const store = run.docStore;
    const held = store?.heldMark() ?? 0;
    void m.registry
      .pull()
      .finally(() => {
        if (scope.isCurrent() && m.run?.docStore === store) store?.releaseHeld(held);
      })
      .then((didChange) => {
        if (!scope.isCurrent()) return;
        // a note or folder the server could not be reached for waits for the next pass
        if (registrationWillRetry(m.registry.failures())) pullAgain(m, null);
        else run.pullFailures = 0;
        if (didChange) {
          changed();
          m.handleAttachmentChanged();
        }
        if (!m.run?.uploader?.isRunning()) startContentRunIfNeeded(m);
      })
      .catch((e) => {
        if (scope.isCurrent() && !pullAgain(m, e)) console.error("[sync] registry pull failed", e);
      });
  });
}

// A pull right after the socket came back can meet a connection that is
// not there yet, and nothing else would pull until the next notice: the
// pull is tried again. False when it is not (the socket's return pulls).
function pullAgain(m: ManagerContext, error: unknown): boolean {
  const run = m.run!;
  const again = pullRetryDelay(error, run.pullFailures, run.vaultStatus === "synced");
  if (again === null) return false;
  if (run.hasTimer("pullTimer")) return true;
  run.pullFailures += 1;
  console.warn(`[sync] registry pull ${error === null ? "left items unregistered" : "failed"}; trying again in ${Math.round(again)} ms`, error ?? "");
  m.handleRegistryChanged(again);
  return true;
}

// The badge's retry: a pass at once, then a content run.
export function retryNow(m: ManagerContext, changed: () => void): void {
  if (!m.live() || m.run?.uploader?.isRunning()) return;
  const run = m.run!;
  const scope = run.scope;
  run.uploader = null;
  run.progress?.phase("registering", 0);
  run.progress?.flush();
  void m.registry
    .pull()
    .catch((e) => {
      console.error("[sync] manual retry pull failed", e);
      return false;
    })
    .then((didChange) => {
      if (!scope.isCurrent()) return;
      if (didChange) changed();
      startContentRunIfNeeded(m);
    });
}
