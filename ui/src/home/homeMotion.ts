// The home screen's entrance and ambient motion. With reduced motion every
// element is simply there and the background blobs are not drawn.
import type { MotionProps, Transition } from "motion/react";

const EASE = [0.16, 1, 0.3, 1] as const;
const BUTTON_SPRING: Transition = { type: "spring", stiffness: 300, damping: 24 };

const fadeUp = (offset: number, delay: number, duration = 0.7): MotionProps => ({
  initial: { opacity: 0, y: offset },
  animate: { opacity: 1, y: 0 },
  transition: { delay, duration, ease: EASE },
});

const still: MotionProps = { initial: false };

export function homeMotion(reduced: boolean) {
  if (reduced) {
    return {
      wordmark: still,
      actions: still,
      recent: still,
      hint: still,
      signInHint: still,
      heroButton: {} as MotionProps,
      pillButton: {} as MotionProps,
      // faces change at once
      face: { initial: false, animate: { opacity: 1 }, exit: { opacity: 0, transition: { duration: 0 } } } as MotionProps,
      plainFace: { initial: false, animate: { opacity: 1 }, exit: { opacity: 0, transition: { duration: 0 } } } as MotionProps,
      blobs: false,
    };
  }
  return {
    wordmark: {
      initial: { opacity: 0, y: 20, scale: 0.92, filter: "blur(14px)" },
      animate: { opacity: 1, y: 0, scale: 1, filter: "blur(0px)" },
      transition: { duration: 0.55, ease: EASE },
      whileHover: { scale: 1.02 },
    } as MotionProps,
    actions: fadeUp(12, 1.1),
    recent: fadeUp(8, 1.25),
    hint: fadeUp(8, 1.4),
    signInHint: fadeUp(8, 1.46),
    heroButton: { whileHover: { scale: 1.04, y: -1 }, whileTap: { scale: 0.96 }, transition: BUTTON_SPRING } as MotionProps,
    pillButton: { whileHover: { scale: 1.03 }, whileTap: { scale: 0.97 }, transition: BUTTON_SPRING } as MotionProps,
    face: {
      initial: { opacity: 0, y: 8 },
      animate: { opacity: 1, y: 0 },
      exit: { opacity: 0, y: -8 },
      transition: { duration: 0.22, ease: EASE },
    } as MotionProps,
    plainFace: { initial: { opacity: 0 }, animate: { opacity: 1 }, exit: { opacity: 0 }, transition: { duration: 0.22 } } as MotionProps,
    blobs: true,
  };
}
