// Dragging rows with the pointer: a press remembers the row, 4 px of travel
// with the button held starts the drag, every move finds the drop target
// from the rendered rows, and the release moves the item. A cancelled or
// lost pointer, Escape, or a move without the button (its release went
// unheard) ends the drag without a drop, so a click never moves anything.
// The drop line is moved directly; the rows hear only of a changed target.
import type { TreeNode } from "../store/types";
import { dropTargetAt, sameTarget, type DropTarget, type RowBox } from "./dropTarget";

export interface DragHooks {
  container(): HTMLElement | null;
  line(): HTMLElement | null;
  enabled(): boolean;
  tree(): TreeNode[];
  known(path: string): boolean;
  onChange(state: { dragPath: string | null; intoFolder: string | null }): void;
  onDrop(path: string, target: DropTarget): void;
}

const START_DISTANCE = 4;

export function rowBoxes(container: HTMLElement): RowBox[] {
  return Array.from(container.querySelectorAll<HTMLElement>(".tree-row[data-tree-path]")).map((el) => {
    const r = el.getBoundingClientRect();
    return {
      path: el.dataset.treePath!,
      isDir: el.dataset.treeIsdir === "1",
      top: r.top,
      bottom: r.bottom,
      left: Number(el.dataset.treeIndent ?? 0),
    };
  });
}

export function attachPointerDrag(hooks: DragHooks, win: Window = window): () => void {
  let press: { path: string; x: number; y: number; id: number } | null = null;
  let started = false;
  let target: DropTarget | null = null;

  const showLine = (t: DropTarget | null) => {
    const line = hooks.line();
    const box = hooks.container()?.getBoundingClientRect();
    if (!line) return;
    if (!t || t.kind === "into" || !box) {
      line.style.display = "none";
      return;
    }
    line.style.display = "block";
    line.style.top = `${(t.y === 0 ? box.top : t.y) - box.top - 1}px`;
    line.style.left = `${t.indent}px`;
  };

  const end = (drop: boolean) => {
    const wasStarted = started;
    const path = press?.path ?? null;
    const t = target;
    press = null;
    started = false;
    target = null;
    hooks.container()?.classList.remove("row-dragging");
    showLine(null);
    if (!wasStarted) return;
    hooks.onChange({ dragPath: null, intoFolder: null });
    // the click that ends a drag is not a click on a row
    const swallow = (e: Event) => {
      e.stopPropagation();
      e.preventDefault();
    };
    win.addEventListener("click", swallow, { capture: true, once: true });
    win.setTimeout(() => win.removeEventListener("click", swallow, { capture: true }), 0);
    if (drop && path && t) hooks.onDrop(path, t);
  };

  const onDown = (e: PointerEvent) => {
    if (e.button !== 0 || !hooks.enabled()) return;
    const el = e.target as Element | null;
    if (!el?.closest || el.closest("button, input, .tree-check")) return;
    const row = el.closest<HTMLElement>(".tree-row[data-tree-path]");
    if (!row || !hooks.container()?.contains(row)) return;
    press = { path: row.dataset.treePath!, x: e.clientX, y: e.clientY, id: e.pointerId };
  };

  const onMove = (e: PointerEvent) => {
    if (!press || e.pointerId !== press.id) return;
    if ((e.buttons & 1) === 0) {
      end(false);
      return;
    }
    if (!started) {
      if (Math.hypot(e.clientX - press.x, e.clientY - press.y) < START_DISTANCE) return;
      if (!hooks.known(press.path)) {
        press = null;
        return;
      }
      started = true;
      hooks.container()?.classList.add("row-dragging");
      hooks.onChange({ dragPath: press.path, intoFolder: null });
    }
    const container = hooks.container();
    if (!container) return;
    const box = container.getBoundingClientRect();
    const next = dropTargetAt(
      press.path,
      e.clientX,
      e.clientY,
      { container: { left: box.left, right: box.right, top: box.top }, rows: rowBoxes(container), tree: hooks.tree() },
      target,
    );
    if (sameTarget(next, target)) return;
    const intoBefore = target?.kind === "into" ? target.folder : null;
    target = next;
    showLine(next);
    const intoNow = next?.kind === "into" ? next.folder : null;
    if (intoNow !== intoBefore) hooks.onChange({ dragPath: press.path, intoFolder: intoNow });
  };

  const onUp = (e: PointerEvent) => {
    if (press && e.pointerId === press.id) end(true);
  };
  const onCancel = () => end(false);
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "Escape" && started) end(false);
  };

  // Heard in the capture phase, so no element that stops the event can
  // keep the release from the drag.
  const capture = { capture: true };
  win.document.addEventListener("pointerdown", onDown);
  win.addEventListener("pointermove", onMove, capture);
  win.addEventListener("pointerup", onUp, capture);
  win.addEventListener("pointercancel", onCancel, capture);
  win.addEventListener("lostpointercapture", onCancel, capture);
  win.addEventListener("blur", onCancel);
  win.addEventListener("keydown", onKey);
  return () => {
    onCancel();
    win.document.removeEventListener("pointerdown", onDown);
    win.removeEventListener("pointermove", onMove, capture);
    win.removeEventListener("pointerup", onUp, capture);
    win.removeEventListener("pointercancel", onCancel, capture);
    win.removeEventListener("lostpointercapture", onCancel, capture);
    win.removeEventListener("blur", onCancel);
    win.removeEventListener("keydown", onKey);
  };
}
