// The separator between the sidebar and the main column: drag, keys and a
// double click set the width; only committed widths are saved.
import { useRef, useState } from "react";
import { SIDEBAR_MAX, SIDEBAR_MIN } from "./sidebarWidth";

export interface ResizerProps {
  width: number;
  onWidthChange(width: number, commit: boolean): void;
}

export function SidebarResizer({ width, onWidthChange }: ResizerProps) {
  const [dragging, setDragging] = useState(false);
  const offset = useRef(0);
  return (
    <div
      className={dragging ? "sidebar-resizer dragging" : "sidebar-resizer"}
      role="separator"
      aria-orientation="vertical"
      aria-label="Resize sidebar"
      aria-valuenow={width}
      aria-valuemin={SIDEBAR_MIN}
      aria-valuemax={SIDEBAR_MAX}
      tabIndex={0}
      title="Drag to resize · double-click to reset"
      onPointerDown={(e) => {
        e.preventDefault();
        window.getSelection?.()?.removeAllRanges();
        e.currentTarget.setPointerCapture?.(e.pointerId);
        offset.current = e.clientX - width;
        setDragging(true);
      }}
      onPointerMove={(e) => {
        if (dragging) onWidthChange(e.clientX - offset.current, false);
      }}
      onPointerUp={(e) => {
        if (!dragging) return;
        e.currentTarget.releasePointerCapture?.(e.pointerId);
        setDragging(false);
        onWidthChange(e.clientX - offset.current, true);
      }}
      onDoubleClick={() => onWidthChange(SIDEBAR_MIN, true)}
      onKeyDown={(e) => {
        const step = e.shiftKey ? 32 : 8;
        if (e.key === "ArrowLeft") onWidthChange(width - step, true);
        else if (e.key === "ArrowRight") onWidthChange(width + step, true);
        else if (e.key === "Home") onWidthChange(SIDEBAR_MIN, true);
        else return;
        e.preventDefault();
      }}
    />
  );
}
