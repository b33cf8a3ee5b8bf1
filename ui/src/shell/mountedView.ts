// Which stand-alone view the root shows. Until the root shell arrives the
// page shows nothing of its own; the end-to-end tests mount views by name.
import { useSyncExternalStore } from "react";

export type MountedView = "account-settings" | null;

let current: MountedView = null;
const listeners = new Set<() => void>();

export function showView(view: MountedView): void {
  current = view;
  listeners.forEach((l) => l());
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export function useMountedView(): MountedView {
  return useSyncExternalStore(subscribe, () => current, () => current);
}
