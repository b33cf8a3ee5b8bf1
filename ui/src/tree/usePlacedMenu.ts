// A pop-over placed inside the window once it has been measured, and closed
// by any click outside it or by Escape (then onEscape runs, to hand focus
// back to what opened it).
import { useLayoutEffect, useEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { placeMenu, type PopoverAnchor } from "../components";

export function usePlacedMenu(
  anchor: PopoverAnchor,
  onClose: () => void,
  onEscape?: () => void,
): [RefObject<HTMLDivElement | null>, CSSProperties] {
  const ref = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({ visibility: "hidden", left: anchor.x, top: anchor.y });
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    const p = placeMenu(anchor, { width: r.width, height: r.height }, { width: window.innerWidth, height: window.innerHeight });
    setStyle({ left: p.left, top: p.top, maxHeight: p.maxHeight });
  }, [anchor.x, anchor.y, anchor.flipY]);
  const close = useRef(onClose);
  close.current = onClose;
  const escaped = useRef(onEscape);
  escaped.current = onEscape;
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close.current();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      close.current();
      escaped.current?.();
    };
    // after the click that opened it
    const t = setTimeout(() => window.addEventListener("click", onDown), 0);
    window.addEventListener("keydown", onKey, true);
    return () => {
      clearTimeout(t);
      window.removeEventListener("click", onDown);
      window.removeEventListener("keydown", onKey, true);
    };
  }, []);
  return [ref, style];
}
