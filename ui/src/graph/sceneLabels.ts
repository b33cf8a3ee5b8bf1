// Note names over the WebGL scene, drawn on the 2D canvas that lies above
// it. A big graph cannot name every note, so the names are chosen: the
// hovered note and the open one, the hovered note's neighbours, then the
// largest notes, as many as the Labels setting allows and only where a name
// does not cover one already placed.
import { drawnRadius, type Camera } from "./camera";

export const LABEL_PX = 11;
// names of the largest notes at the Labels setting's top value
const MAX_RANKED = 120;
// neighbours of the hovered note that get a name, best-linked first
const MAX_NEIGHBOURS = 24;
// candidates looked at per frame beyond the names allowed
const SCAN_SLACK = 400;

export interface LabelNode {
  id: string;
  title: string;
  path: string;
  x: number;
  y: number;
  radius: number;
  linkCount: number;
}

export interface PlacedLabel {
  title: string;
  x: number;
  y: number;
  alpha: number;
  active: boolean;
}

export interface LabelInput {
  // the visible nodes, largest first
  ranked: readonly LabelNode[];
  hoveredId: string | null;
  neighbours: ReadonlySet<string> | null;
  openPath: string | null;
  labelScale: number;
  nodeSize: number;
  sizeFactor: number;
  camera: Camera;
  width: number;
  height: number;
  dpr: number;
  textWidth: (title: string) => number;
}

// How many of the largest notes are named at a Labels value (0 to 2): none
// at 0; the default 0.25 names 15.
export const rankedBudget = (labelScale: number) => Math.round(Math.min(2, Math.max(0, labelScale)) * (MAX_RANKED / 2));

export function placeLabels(p: LabelInput): PlacedLabel[] {
  const { camera: cam } = p;
  const placed: PlacedLabel[] = [];
  const boxes: [number, number, number, number][] = [];
  const scene = { webgl: true, sizeFactor: p.sizeFactor, dpr: p.dpr };
  const free = (x0: number, y0: number, x1: number, y1: number) => boxes.every(([a, b, c, d]) => x1 < a || x0 > c || y1 < b || y0 > d);
  const tryPlace = (n: LabelNode, alpha: number, force: boolean): boolean => {
    const sx = p.width / 2 + cam.x + n.x * cam.k;
    const sy = p.height / 2 + cam.y + n.y * cam.k;
    const top = sy + drawnRadius(n.radius, p.nodeSize, cam.k, scene) * cam.k + 3;
    const half = p.textWidth(n.title) / 2;
    if (sx + half < 0 || sx - half > p.width || top > p.height || top + LABEL_PX < 0) return false;
    const box: [number, number, number, number] = [sx - half - 2, top, sx + half + 2, top + LABEL_PX + 2];
    if (!force && !free(...box)) return false;
    boxes.push(box);
    placed.push({ title: n.title, x: sx, y: top, alpha, active: n.path === p.openPath });
    return true;
  };
  const named = new Set<string>();
  const take = (n: LabelNode | undefined, alpha: number, force = false) => {
    if (!n || named.has(n.id)) return false;
    const ok = tryPlace(n, alpha, force);
    if (ok) named.add(n.id);
    return ok;
  };

  const hovered = p.hoveredId === null ? undefined : p.ranked.find((n) => n.id === p.hoveredId);
  take(hovered, 1, true);
  take(p.ranked.find((n) => n.path === p.openPath), 1, true);
  if (p.neighbours) {
    let count = 0;
    for (const n of p.ranked) {
      if (count >= MAX_NEIGHBOURS) break;
      if (p.neighbours.has(n.id) && take(n, 0.9)) count++;
    }
  }
  const budget = rankedBudget(p.labelScale);
  // outside a hovered neighbourhood names step back, as the nodes do
  const rest = p.neighbours ? 0.25 : 0.85;
  let count = 0;
  for (let i = 0; i < p.ranked.length && count < budget && i < budget + SCAN_SLACK; i++) {
    if (take(p.ranked[i], rest)) count++;
  }
  return placed;
}

export function drawLabels(
  ctx: CanvasRenderingContext2D,
  labels: readonly PlacedLabel[],
  o: { width: number; height: number; dpr: number; font: string; color: string; activeColor: string },
): void {
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, o.width * o.dpr, o.height * o.dpr);
  if (labels.length === 0) return;
  ctx.setTransform(o.dpr, 0, 0, o.dpr, 0, 0);
  ctx.font = `${LABEL_PX}px ${o.font}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  for (const l of labels) {
    ctx.globalAlpha = l.alpha;
    ctx.fillStyle = l.active ? o.activeColor : o.color;
    ctx.fillText(l.title, l.x, l.y);
  }
  ctx.globalAlpha = 1;
}
