// A pop-over placed inside the window once it has been measured, and closed
// by any click outside it.
import { useLayoutEffect, useEffect, useRef, useState, type CSSProperties, type RefObject } from "react";
import { placeMenu, type PopoverAnchor } from "../components";

export function usePlacedMenu(anchor: PopoverAnchor, onClose: () => void): [RefObject<HTMLDivElement | null>, CSSProperties] {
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
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close.current();
    };
    // after the click that opened it
    const t = setTimeout(() => window.addEventListener("click", onDown), 0);
    return () => {
      clearTimeout(t);
      window.removeEventListener("click", onDown);
    };
  }, []);
  return [ref, style];
}
