import { AnimatePresence, motion, preloadFeatures, useReducedMotion } from "motion/react";
import { useEffect, useRef, type RefObject } from "react";
import { toastMotion } from "./toastMotion";
import { dismissToast, type Toast } from "./toastStore";
import { useToasts } from "./useToasts";
import "./toast.css";

export const TOAST_TICK_MS = 100;

// The on-screen toast stack, mounted once in the layout of an open vault.
// Toasts raised before it mounts wait in the store and get their full time.
export function ToastViewport() {
  const toasts = useToasts();
  // One flag for all toasts: while the pointer is over the stack every
  // countdown pauses. A ref, because hovering needs no re-render.
  const hovered = useRef(false);
  const reduced = useReducedMotion() ?? false;
  const look = toastMotion(reduced);

  useEffect(() => {
    // Fetch the layout code now so the first toast that comes or goes is animated.
    if (look.layout) void preloadFeatures().catch(() => {});
  }, [look.layout]);

  return (
    <div
      className="toast-viewport"
      onMouseEnter={() => {
        hovered.current = true;
      }}
      onMouseLeave={() => {
        hovered.current = false;
      }}
    >
      {/* Toasts already present when the viewport mounts appear without an entrance. */}
      <AnimatePresence initial={false}>
        {toasts.map((t) => (
          <motion.div
            key={t.id}
            layout={look.layout}
            initial={look.initial}
            animate={look.animate}
            exit={look.exit}
            transition={look.transition}
            className={`toast toast-${t.tone}`}
            role={t.tone === "error" ? "alert" : "status"}
          >
            <ToastBody toast={t} hovered={hovered} />
          </motion.div>
        ))}
      </AnimatePresence>
    </div>
  );
}

function ToastBody({ toast, hovered }: { toast: Toast; hovered: RefObject<boolean> }) {
  const { id, ttl } = toast;

  useEffect(() => {
    if (ttl === 0) return;
    // Ticks rather than one long timer, so that hovering can pause it.
    let remaining = ttl;
    const timer = setInterval(() => {
      if (hovered.current) return;
      remaining -= TOAST_TICK_MS;
      if (remaining <= 0) {
        clearInterval(timer);
        dismissToast(id);
      }
    }, TOAST_TICK_MS);
    return () => clearInterval(timer);
  }, [id, ttl, hovered]);

  return (
    <>
      <span className="toast-dot" aria-hidden="true" />
      <span className="toast-text">{toast.text}</span>
      <button type="button" className="toast-close" aria-label="Dismiss" onClick={() => dismissToast(id)}>
        ×
      </button>
    </>
  );
}
