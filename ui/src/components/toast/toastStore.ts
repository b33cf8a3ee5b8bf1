// The one toast list of the front end. It lives outside the component tree so
// any code (stores, commands, screens) can raise a toast, and toasts raised
// before the viewport exists wait here until it mounts.

export type ToastTone = "success" | "error" | "neutral";

export interface Toast {
  id: number;
  text: string;
  tone: ToastTone;
  // Milliseconds on screen; 0 means the toast stays until dismissed.
  ttl: number;
}

export type ToastListener = (toasts: readonly Toast[]) => void;

export const TOAST_LIMIT = 4;
export const TOAST_TTL_MS = 4200;

export function toastTtl(tone: ToastTone): number {
  return tone === "error" ? 0 : TOAST_TTL_MS;
}

// Appends `toast` and trims the list to `limit`. An error stays until the user
// dismisses it, so the cap drops the oldest toast that would expire anyway;
// only a list made entirely of errors gives up its oldest error.
export function appendToast(list: readonly Toast[], toast: Toast, limit: number = TOAST_LIMIT): Toast[] {
  const next = [...list, toast];
  while (next.length > limit) {
    const older = next.length - 1;
    let victim = next.findIndex((t, i) => i < older && t.ttl !== 0);
    if (victim < 0) victim = 0;
    next.splice(victim, 1);
  }
  return next;
}

export interface ToastStore {
  show(text: string, tone?: ToastTone): number;
  dismiss(id: number): void;
  getToasts(): readonly Toast[];
  subscribe(listener: ToastListener): () => void;
}

export function createToastStore(): ToastStore {
  let toasts: readonly Toast[] = [];
  let nextId = 1;
  const listeners = new Set<ToastListener>();

  const publish = () => {
    for (const listener of listeners) listener(toasts);
  };

  return {
    show(text, tone = "success") {
      const id = nextId++;
      toasts = appendToast(toasts, { id, text, tone, ttl: toastTtl(tone) });
      publish();
      return id;
    },
    dismiss(id) {
      if (!toasts.some((t) => t.id === id)) return;
      toasts = toasts.filter((t) => t.id !== id);
      publish();
    },
    getToasts: () => toasts,
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

export const toastStore = createToastStore();

export const showToast = (text: string, tone: ToastTone = "success"): number => toastStore.show(text, tone);
export const dismissToast = (id: number): void => toastStore.dismiss(id);
export const getToasts = (): readonly Toast[] => toastStore.getToasts();
export const subscribeToasts = (listener: ToastListener): (() => void) => toastStore.subscribe(listener);

// The name the vault, tree and editor screens use for raising a toast.
export const toast = showToast;
