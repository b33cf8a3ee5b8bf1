// The start-up sequence, run once per page load when the root shell mounts:
// reopen the last vault (a few attempts, since the core may still be busy),
// then restore the sign-in. Whatever fails, booting ends afterwards.
import type { VaultInfo } from "../commands";

export const REOPEN_ATTEMPTS = 4;
export const REOPEN_PAUSE_MS = 400;

export interface StartupSteps {
  getLastVault(): Promise<VaultInfo | string | null>;
  openVault(path: string): Promise<VaultInfo>;
  setVault(info: VaultInfo): void;
  refreshTree(): Promise<void>;
  refreshTitles(): Promise<void>;
  initAuth(): Promise<void>;
  wait(ms: number): Promise<void>;
  logError(message: string, error: unknown): void;
  // a last vault is known: what it needs can load while the core opens it
  vaultFound?(): void;
}

// The last vault is asked for as the script starts, so the answer is on its
// way while the page renders; the sequence takes that answer, once, when the
// shell mounts, and asks again on any later run.
let asked: Promise<VaultInfo | string | null> | null = null;

export function askLastVaultEarly(get: () => Promise<VaultInfo | string | null>): void {
  asked = get();
  // a failure is the sequence's to report when it takes the answer
  asked.catch(() => {});
}

export function takeLastVault(get: () => Promise<VaultInfo | string | null>): Promise<VaultInfo | string | null> {
  const answer = asked ?? get();
  asked = null;
  return answer;
}

const pathOf = (last: VaultInfo | string) => (typeof last === "string" ? last : last.path);

async function openWithRetries(steps: StartupSteps, path: string): Promise<VaultInfo> {
  for (let attempt = 1; ; attempt++) {
    try {
      return await steps.openVault(path);
    } catch (e) {
      if (attempt >= REOPEN_ATTEMPTS) throw e;
      await steps.wait(REOPEN_PAUSE_MS);
    }
  }
}

export async function runStartup(steps: StartupSteps): Promise<void> {
  try {
    const last = await steps.getLastVault();
    if (last) {
      steps.vaultFound?.();
      const info = await openWithRetries(steps, pathOf(last));
      steps.setVault(info);
      await steps.refreshTree();
      await steps.refreshTitles();
    }
  } catch (e) {
    steps.logError("auto-reopen failed", e);
  }
  try {
    await steps.initAuth();
  } catch (e) {
    steps.logError("auth init failed", e);
  }
}
