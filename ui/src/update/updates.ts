// The page's one update flow, on the real updater service, and the hook the
// screens read it through.
import { useSyncExternalStore } from "react";
import { appVersion, checkForUpdate, hasUpdateChannel, closeUpdateResource, downloadAndInstallUpdate, restartApp } from "../commands";
import { flushBeforeLeaving } from "../store";
import { readFailures, type InstallFailures } from "./records";
import { createUpdateFlow, type LatchedUpdate, type UpdateFlow, type UpdateState } from "./updateFlow";

let flow: UpdateFlow = createUpdateFlow({
  hasChannel: hasUpdateChannel,
  check: checkForUpdate,
  downloadAndInstall: downloadAndInstallUpdate,
  close: closeUpdateResource,
  restart: restartApp,
  appVersion,
  flush: () => flushBeforeLeaving("update relaunch"),
});

export const updates = () => flow;

// Tests put a flow on fakes in place of the real one.
export function replaceUpdateFlowForTests(next: UpdateFlow): void {
  flow.stop();
  flow = next;
}

export const page = { reload: () => globalThis.location.reload() };

// The wall's "Reload": the open note is written first, whatever that does.
export async function reloadPage(): Promise<void> {
  await flushBeforeLeaving("reload");
  page.reload();
}

export interface UpdateView {
  state: UpdateState;
  latched: LatchedUpdate | null;
  failures: InstallFailures | null;
}

let cached: UpdateView | null = null;
function snapshot(): UpdateView {
  const f = flow;
  const state = f.getState();
  const latched = f.getLatched();
  const failures = readFailures();
  // The failure record is read again on every state change.
  if (!cached || cached.state !== state || cached.latched !== latched || !sameFailures(cached.failures, failures)) {
    cached = { state, latched, failures };
  }
  return cached;
}

const sameFailures = (a: InstallFailures | null, b: InstallFailures | null) =>
  a === b || (a !== null && b !== null && a.version === b.version && a.count === b.count);

export function useUpdateView(): UpdateView {
  return useSyncExternalStore((l) => flow.subscribe(l), snapshot);
}
