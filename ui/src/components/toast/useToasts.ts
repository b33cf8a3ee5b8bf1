import { useSyncExternalStore } from "react";
import { getToasts, subscribeToasts, type Toast } from "./toastStore";

// The current toast list. Reads the list afresh when it subscribes, so toasts
// raised before the component mounted are there at once. Many toasts raised in
// one task cost one render, not one per toast.
export function useToasts(): readonly Toast[] {
  return useSyncExternalStore(subscribeToasts, getToasts, getToasts);
}
