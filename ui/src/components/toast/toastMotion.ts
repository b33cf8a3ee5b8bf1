import type { TargetAndTransition, Transition } from "motion/react";

export interface ToastMotion {
  initial: TargetAndTransition;
  animate: TargetAndTransition;
  exit: TargetAndTransition;
  transition: Transition;
  // Whether the stack animates its layout as toasts come and go.
  layout: boolean;
}

const REDUCED: ToastMotion = {
  initial: { opacity: 0 },
  animate: { opacity: 1 },
  exit: { opacity: 0 },
  transition: { duration: 0.12 },
  layout: false,
};

const FULL: ToastMotion = {
  initial: { opacity: 0, x: 24, scale: 0.96 },
  animate: { opacity: 1, x: 0, scale: 1 },
  exit: { opacity: 0, x: 24, scale: 0.96 },
  transition: { type: "spring", stiffness: 420, damping: 32 },
  layout: true,
};

// With reduced motion a toast only fades; otherwise it slides in from the
// right on a spring.
export function toastMotion(reducedMotion: boolean): ToastMotion {
  return reducedMotion ? REDUCED : FULL;
}
