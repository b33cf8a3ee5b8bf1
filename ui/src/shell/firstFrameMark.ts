// A performance mark at the first frame a view is shown, once per page
// load; the start-up benchmark reads these marks.
import { useEffect } from "react";

export function useFirstFrameMark(name: string, when = true): void {
  useEffect(() => {
    if (!when) return;
    if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
    if (performance.getEntriesByName(name).length > 0) return;
    const frame = requestAnimationFrame(() => {
      if (performance.getEntriesByName(name).length === 0) performance.mark(name);
    });
    return () => cancelAnimationFrame(frame);
  }, [name, when]);
}
