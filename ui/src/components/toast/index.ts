export * from "./toastStore";
export { useToasts } from "./useToasts";
// ToastViewport is imported from its own module: the page loads it, with its
// animation code, after the first screen is drawn.
export { toastMotion, type ToastMotion } from "./toastMotion";
