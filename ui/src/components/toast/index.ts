export * from "./toastStore";
export { useToasts } from "./useToasts";
export { ToastViewport, TOAST_TICK_MS } from "./ToastViewport";
export { toastMotion, type ToastMotion } from "./toastMotion";
