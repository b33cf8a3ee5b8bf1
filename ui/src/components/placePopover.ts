// Where a pop-over menu goes so that it stays inside the window.

export interface PopoverAnchor {
  // The preferred top-left corner.
  x: number;
  y: number;
  // The bottom edge to use when the menu opens upwards; `y` when absent.
  flipY?: number;
}

export interface Size {
  width: number;
  height: number;
}

export interface PopoverPlacement {
  left: number;
  top: number;
  maxHeight: number;
}

// lo wins when the range is empty (a menu wider than the window).
function clamp(v: number, lo: number, hi: number): number {
  if (hi < lo) return lo;
  return Math.min(Math.max(v, lo), hi);
}

export function placePopover(anchor: PopoverAnchor, size: Size, viewport: Size, margin = 8): PopoverPlacement {
  const maxHeight = Math.max(0, viewport.height - 2 * margin);
  const h = Math.min(size.height, maxHeight);
  const flip = anchor.flipY ?? anchor.y;

  let top: number;
  if (anchor.y + h <= viewport.height - margin) top = anchor.y;
  else if (flip - h >= margin) top = flip - h;
  else top = clamp(anchor.y, margin, viewport.height - margin - h);

  const w = Math.min(size.width, Math.max(0, viewport.width - 2 * margin));
  let left: number;
  if (anchor.x + w <= viewport.width - margin) left = anchor.x;
  else if (anchor.x - w >= margin) left = anchor.x - w;
  else left = clamp(anchor.x, margin, viewport.width - margin - w);

  return { left, top, maxHeight };
}

// The name the tree's context menu uses for the same placement.
export const placeMenu = placePopover;
