// The place a banner takes above the content. A banner already shown at the
// first render is simply there; later ones slide open and closed.
import { AnimatePresence, motion, useReducedMotion, type Transition } from "motion/react";
import type { AriaRole, ReactNode } from "react";

export interface BannerSlotProps {
  show: boolean;
  className: string;
  role?: AriaRole;
  children?: ReactNode;
}

const SPRING: Transition = { type: "spring", stiffness: 380, damping: 34 };
const FADE: Transition = { duration: 0.12 };

export function BannerSlot({ show, className, role, children }: BannerSlotProps) {
  const reduced = useReducedMotion() === true;
  const hidden = reduced ? { opacity: 0 } : { opacity: 0, height: 0 };
  const shown = reduced ? { opacity: 1 } : { opacity: 1, height: "auto" };
  return (
    <AnimatePresence initial={false}>
      {show && (
        <motion.div
          key="banner"
          className="banner-slot"
          initial={hidden}
          animate={shown}
          exit={hidden}
          transition={reduced ? FADE : SPRING}
        >
          <div className={`banner ${className}`} role={role}>
            {children}
          </div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
