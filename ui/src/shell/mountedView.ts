// Which stand-alone view the end-to-end tests mount over the page by name.
// A view's component is registered when its module has loaded (see
// automation.ts), so the start of the page carries none of them.
import { useSyncExternalStore, type ComponentType } from "react";

export type MountedView = "account-settings" | null;

export interface MountedViewProps {
  onClose: () => void;
}

let current: MountedView = null;
const components = new Map<Exclude<MountedView, null>, ComponentType<MountedViewProps>>();
const listeners = new Set<() => void>();

export function showView(view: MountedView): void {
  current = view;
  listeners.forEach((l) => l());
}

export function registerMountedView(view: Exclude<MountedView, null>, component: ComponentType<MountedViewProps>): void {
  components.set(view, component);
  listeners.forEach((l) => l());
}

export function mountedViewComponent(view: MountedView): ComponentType<MountedViewProps> | null {
  return view === null ? null : (components.get(view) ?? null);
}

const subscribe = (l: () => void) => {
  listeners.add(l);
  return () => listeners.delete(l);
};

export function useMountedView(): MountedView {
  return useSyncExternalStore(subscribe, () => current, () => current);
}
