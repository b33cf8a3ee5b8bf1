// The vault layout's larger pieces (the editor, the tree, the sidebar and the
// account menu) register themselves in their modules; those modules load as
// one chunk, apart from the start of the page, so the home screen does not
// wait for code it does not show. Loading starts as soon as a vault is on its
// way (the core opens it meanwhile) or, on the home screen, once it is idle.
import { useSyncExternalStore } from "react";

let loader: (() => Promise<unknown>) | null = null;
let loading: Promise<void> | null = null;
let ready = false;
const listeners = new Set<() => void>();

export function configureVaultLayoutParts(load: () => Promise<unknown>): void {
  loader = load;
}

export function loadVaultLayoutParts(): Promise<void> {
  loading ??= (loader ? loader() : Promise.resolve())
    .then(
      () => undefined,
      (e) => console.error("[shell] the vault layout's parts failed to load", e),
    )
    .finally(() => {
      ready = true;
      listeners.forEach((l) => l());
    });
  return loading;
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export function useVaultLayoutPartsReady(): boolean {
  return useSyncExternalStore(subscribe, () => ready, () => ready);
}

// For tests: forget what was loaded.
export function resetVaultLayoutParts(): void {
  loader = null;
  loading = null;
  ready = false;
}
