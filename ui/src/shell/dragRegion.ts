// Window dragging: a press of the primary button on an element marked with
// data-drag-region="deep" (or anything inside it that is not a control)
// asks the window service to move the window.
import { startWindowDrag } from "../commands";

const CONTROLS = "button, a, input, textarea, select, [role='button'], [contenteditable]";

export function startsWindowDrag(target: EventTarget | null, button: number): boolean {
  if (button !== 0 || !target || typeof (target as Element).closest !== "function") return false;
  const el = target as Element;
  return el.closest('[data-drag-region="deep"]') !== null && el.closest(CONTROLS) === null;
}

export function watchDragRegions(doc: Document = document): () => void {
  const onDown = (e: MouseEvent) => {
    if (!startsWindowDrag(e.target, e.button)) return;
    e.preventDefault();
    startWindowDrag().catch(() => {});
  };
  doc.addEventListener("mousedown", onDown);
  return () => doc.removeEventListener("mousedown", onDown);
}
