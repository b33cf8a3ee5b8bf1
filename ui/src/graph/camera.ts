// The camera: offsets from the canvas centre in screen pixels and a zoom.
export interface Camera {
  x: number;
  y: number;
  k: number;
}

export const MIN_ZOOM = 0.08;
export const MAX_ZOOM = 6;
export const FIT_MARGIN = 40;
export const MIN_NODE_PX = 2.1;
export const DRAG_THRESHOLD_PX = 4;

export const clampZoom = (k: number) => Math.min(MAX_ZOOM, Math.max(MIN_ZOOM, k));

export interface Box {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

export function boundsOf(nodes: readonly { x: number; y: number }[]): Box | null {
  if (nodes.length === 0) return null;
  const box = { minX: Infinity, minY: Infinity, maxX: -Infinity, maxY: -Infinity };
  for (const n of nodes) {
    if (n.x < box.minX) box.minX = n.x;
    if (n.x > box.maxX) box.maxX = n.x;
    if (n.y < box.minY) box.minY = n.y;
    if (n.y > box.maxY) box.maxY = n.y;
  }
  return box;
}

// Fits the box with a margin on each side, centred. The zoom stays within
// the wheel's range: a single node (a box of one unit) or a window narrower
// than its margins would otherwise give a huge or a negative zoom.
export function fitCamera(box: Box, width: number, height: number): Camera {
  const bw = Math.max(1, box.maxX - box.minX);
  const bh = Math.max(1, box.maxY - box.minY);
  const k = clampZoom(Math.min((width - 2 * FIT_MARGIN) / bw, (height - 2 * FIT_MARGIN) / bh));
  const cx = (box.minX + box.maxX) / 2;
  const cy = (box.minY + box.maxY) / 2;
  return { x: -cx * k, y: -cy * k, k };
}

// Zoom about the pointer (px, py relative to the canvas centre): the world
// point under it stays put.
export function wheelZoom(cam: Camera, deltaY: number, px: number, py: number): Camera {
  const k = clampZoom(cam.k * Math.exp(-deltaY * 0.0015));
  const wx = (px - cam.x) / cam.k;
  const wy = (py - cam.y) / cam.k;
  return { x: px - wx * k, y: py - wy * k, k };
}

export const screenToWorld = (cam: Camera, px: number, py: number) => ({ x: (px - cam.x) / cam.k, y: (py - cam.y) / cam.k });

// The radius a node is drawn with, in world units. With WebGL the renderer
// scales by the scene's size factor and keeps a soft minimum on screen, so
// the hit test uses the same size or clicks miss on large graphs.
export function drawnRadius(radius: number, nodeSize: number, k: number, scene: { webgl: boolean; sizeFactor: number; dpr: number }): number {
  if (!scene.webgl) return radius * nodeSize;
  const world = radius * nodeSize * scene.sizeFactor;
  const scale = k * scene.dpr;
  const px = Math.sqrt((world * scale) ** 2 + MIN_NODE_PX ** 2);
  return px / scale;
}

export function hitTest<T extends { x: number; y: number; radius: number }>(
  nodes: readonly T[],
  wx: number,
  wy: number,
  k: number,
  nodeSize: number,
  scene: { webgl: boolean; sizeFactor: number; dpr: number },
): T | null {
  let best: T | null = null;
  let bestD = Infinity;
  for (const n of nodes) {
    const d = Math.hypot(n.x - wx, n.y - wy);
    if (d <= drawnRadius(n.radius, nodeSize, k, scene) + 4 / k && d < bestD) {
      best = n;
      bestD = d;
    }
  }
  return best;
}

// A press that moved no more than 4 px is a click.
export const movedBeyondClick = (dx: number, dy: number) => Math.hypot(dx, dy) > DRAG_THRESHOLD_PX;

// 2D labels fade in with the zoom.
export function labelOpacity(k: number, labelScale: number): number {
  if (labelScale === 0) return 0;
  const lo = 1.5 / labelScale;
  const hi = 2.4 / labelScale;
  return Math.min(1, Math.max(0, (k - lo) / (hi - lo)));
}
