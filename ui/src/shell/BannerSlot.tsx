// The place a banner takes above the content. A banner already shown at the
// first render is simply there; later ones open and close in height and
// opacity on a spring (stiffness 380, damping 34), or, with reduced motion,
// only fade over 0.12 s. The content stays while the slot closes.
import { useLayoutEffect, useRef, useState, type AriaRole, type ReactNode } from "react";
import { usePrefersReducedMotion } from "./reducedMotion";

export interface BannerSlotProps {
  show: boolean;
  className: string;
  role?: AriaRole;
  children?: ReactNode;
}

// that spring from 0 to 1 (mass 1), settled to within 0.5% by 0.42 s
export const BANNER_SPRING_MS = 420;
const SPRING =
  "linear(0, 0.066, 0.209, 0.372, 0.526, 0.658, 0.762, 0.842, 0.899, 0.939, 0.966, 0.983, 0.994, 0.999, 1.002, 1.004, 1.004, 1.003, 1.003, 1.002, 1)";
export const BANNER_FADE_MS = 120;

type Phase = "still" | "enter" | "leave";

export function BannerSlot({ show, className, role, children }: BannerSlotProps) {
  const reduced = usePrefersReducedMotion();
  const [present, setPresent] = useState(show);
  const [phase, setPhase] = useState<Phase>("still");
  const slot = useRef<HTMLDivElement>(null);
  const shown = useRef(children);
  if (show) shown.current = children;

  useLayoutEffect(() => {
    if (show && (!present || phase === "leave")) {
      setPresent(true);
      setPhase("enter");
    } else if (!show && present && phase !== "leave") {
      setPhase("leave");
    }
  }, [show, present, phase]);

  useLayoutEffect(() => {
    const node = slot.current;
    if (phase === "still" || !node) return;
    const ms = reduced ? BANNER_FADE_MS : BANNER_SPRING_MS;
    const open = reduced ? { opacity: 1 } : { opacity: 1, height: `${node.scrollHeight}px` };
    const closed = reduced ? { opacity: 0 } : { opacity: 0, height: "0px" };
    const from = phase === "enter" ? closed : { ...open, ...(reduced ? {} : { height: `${node.offsetHeight}px` }) };
    const to = phase === "enter" ? open : closed;
    const animation =
      typeof node.animate === "function"
        ? node.animate([from, to], { duration: ms, easing: reduced ? "ease-in-out" : SPRING, fill: "forwards" })
        : null;
    // the phase ends on a timer of the same length, so it ends even where nothing is drawn
    const timer = setTimeout(() => {
      if (phase === "leave") setPresent(false);
      setPhase("still");
    }, ms);
    return () => {
      clearTimeout(timer);
      animation?.cancel();
    };
  }, [phase, reduced]);

  if (!present) return null;
  return (
    <div ref={slot} className="banner-slot" style={phase === "still" ? undefined : { overflow: "hidden" }}>
      <div className={`banner ${className}`} role={role}>
        {shown.current}
      </div>
    </div>
  );
}
