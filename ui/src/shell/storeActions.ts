// The store's sign-in, landing, folder-prompt and version-panel actions, as
// the shell calls them. They live in the store's account slice; the shell
// looks each one up when it is called, so a store built without one (an
// older slice, a test store) gives a clear failure instead of a crash.
import { useApp } from "../store";

export interface AccountFlowActions {
  initAuth(): Promise<void>;
  setAuthPrompt(prompt: "note-link" | null): void;
  signOut(): Promise<void>;
  landAfterAuth(): Promise<void>;
  joinVault(code: string): Promise<void>;
  setActiveOrganization(orgId: string, options?: { seedIfEmpty?: boolean }): Promise<void>;
  dismissMemberJoined(): void;
  openVersionPanel(docId: string): Promise<void>;
  closeVersionPanel(): void;
  chooseVaultFolder(): Promise<void>;
  startEmptyVault(): Promise<void>;
  cancelVaultFolder(): Promise<void>;
}

type Store = { getState(): unknown };

export function accountAction<K extends keyof AccountFlowActions>(
  name: K,
  store: Store = useApp,
): AccountFlowActions[K] {
  return ((...args: unknown[]) => {
    const fn = (store.getState() as Partial<Record<K, (...a: unknown[]) => unknown>>)[name];
    if (typeof fn !== "function") throw new Error(`${name} is not available yet`);
    return fn(...args);
  }) as AccountFlowActions[K];
}
