// When the roster of the note's controls is open: on entry of the pointer or
// focus, until 140 ms after they leave (a new entry cancels the close), and
// at once closed by a press outside or Escape.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

export const ROSTER_CLOSE_MS = 140;

export function useRosterOpening(box: RefObject<HTMLElement | null>) {
  const [open, setOpen] = useState(false);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelClose = useCallback(() => {
    if (closeTimer.current) clearTimeout(closeTimer.current);
    closeTimer.current = null;
  }, []);
  const openNow = useCallback(() => {
    cancelClose();
    setOpen(true);
  }, [cancelClose]);
  const closeNow = useCallback(() => {
    cancelClose();
    setOpen(false);
  }, [cancelClose]);
  const closeSoon = useCallback(() => {
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = null;
      setOpen(false);
    }, ROSTER_CLOSE_MS);
  }, [cancelClose]);
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) closeNow();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeNow();
    };
    document.addEventListener("pointerdown", onDown, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onDown, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, box, closeNow]);
  useEffect(() => cancelClose, [cancelClose]);
  return { open, openNow, closeSoon };
}
