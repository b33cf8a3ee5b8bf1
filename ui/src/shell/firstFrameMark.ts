// A performance mark once the first frame showing a view has been drawn,
// once per page load; the start-up benchmark reads these marks.
import { useEffect } from "react";

export function useFirstFrameMark(name: string, when = true): void {
  useEffect(() => {
    if (!when) return;
    if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
    if (performance.getEntriesByName(name).length > 0) return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // a frame's callbacks run before it is drawn: the mark waits for the task after it
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        if (performance.getEntriesByName(name).length === 0) performance.mark(name);
      }, 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [name, when]);
}

// Resolves in the task after the next frame has been drawn.
export function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}
