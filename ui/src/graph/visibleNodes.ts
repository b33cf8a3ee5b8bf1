// A rebuild's choice of what is shown: layout nodes kept by id across
// rebuilds, the link filters, and the caps of the 2D drawing and of the
// main-thread layout.
import type { SimulationNodeDatum } from "d3-force";
import { nodeRadius, nodeWeight, type GraphData } from "./graphData";
import type { GraphSettings } from "./graphSettings";

export interface ViewNode extends SimulationNodeDatum {
  id: string;
  title: string;
  path: string;
  linkCount: number;
  radius: number;
  weight: number;
  x: number;
  y: number;
  vx: number;
  vy: number;
}

export const GOLDEN_ANGLE = 2.399963;
export const FALLBACK_CAP = 600;
export const MAIN_THREAD_CAP = 8000;

// Existing nodes keep their place and motion; new ones start on a golden-angle
// spiral, well-linked notes near the centre.
export function mergeLayoutNodes(previous: ReadonlyMap<string, ViewNode>, data: GraphData): Map<string, ViewNode> {
  const maxLinks = data.nodes.reduce((m, n) => Math.max(m, n.linkCount), 0);
  const n = data.nodes.length;
  const next = new Map<string, ViewNode>();
  data.nodes.forEach((g, k) => {
    const radius = nodeRadius(g.linkCount);
    const weight = nodeWeight(g.linkCount, maxLinks);
    const old = previous.get(g.id);
    if (old) {
      Object.assign(old, { title: g.title, path: g.path, linkCount: g.linkCount, radius, weight });
      next.set(g.id, old);
      return;
    }
    const dist = (60 + Math.sqrt(n) * 40) * (1 - Math.min(weight, 1)) + 12;
    const angle = k * GOLDEN_ANGLE;
    // One literal with every field: the forces read these objects thousands
    // of times a tick, and copies spread from the graph nodes came out with
    // a layout that made each read many times slower.
    next.set(g.id, {
      id: g.id,
      title: g.title,
      path: g.path,
      linkCount: g.linkCount,
      radius,
      weight,
      x: Math.cos(angle) * dist,
      y: Math.sin(angle) * dist,
      vx: 0,
      vy: 0,
      fx: null,
      fy: null,
      index: k,
    });
  });
  return next;
}

// Nodes in title order; ties in the caps keep that order.
export function selectVisibleNodes<T extends { linkCount: number }>(
  ordered: readonly T[],
  settings: Pick<GraphSettings, "hideOrphans" | "minDegree">,
  env: { webgl: boolean; worker: boolean },
): T[] {
  let kept = ordered.filter((n) => !(settings.hideOrphans && n.linkCount === 0) && n.linkCount >= settings.minDegree);
  const cap = !env.webgl ? FALLBACK_CAP : !env.worker ? MAIN_THREAD_CAP : Infinity;
  if (kept.length > cap) {
    const rank = new Map(kept.map((n, i) => [n, i]));
    const best = new Set([...kept].sort((a, b) => b.linkCount - a.linkCount || rank.get(a)! - rank.get(b)!).slice(0, cap));
    kept = kept.filter((n) => best.has(n));
  }
  return kept;
}

// Each shown node's number among the shown ones, by its number among all
// (-1 for a hidden one); `shown` is a subsequence of `all`, as the filters
// and caps leave it.
export function shownNumbers<T>(all: readonly T[], shown: readonly T[]): Int32Array {
  const out = new Int32Array(all.length).fill(-1);
  for (let k = 0, j = 0; k < all.length && j < shown.length; k++) {
    if (all[k] === shown[j]) out[k] = j++;
  }
  return out;
}

// The edges between shown nodes, their ends renumbered among the shown ones,
// source and target in turn.
export function shownEdges(edges: Int32Array, numberOf: Int32Array): Int32Array {
  const out = new Int32Array(edges.length);
  let m = 0;
  for (let k = 0; k + 1 < edges.length; k += 2) {
    const s = numberOf[edges[k]] ?? -1;
    const t = numberOf[edges[k + 1]] ?? -1;
    if (s < 0 || t < 0) continue;
    out[m++] = s;
    out[m++] = t;
  }
  return m === out.length ? out : out.slice(0, m);
}

// Drawing order: smallest first, so big nodes sit on top.
export const drawingOrder = <T extends { radius: number }>(nodes: readonly T[]): T[] => [...nodes].sort((a, b) => a.radius - b.radius);

// Root-mean-square distance from the centroid: the flow field's scale.
export function flowScale(nodes: readonly { x: number; y: number }[]): number {
  if (nodes.length === 0) return 0;
  let cx = 0;
  let cy = 0;
  for (const n of nodes) {
    cx += n.x;
    cy += n.y;
  }
  cx /= nodes.length;
  cy /= nodes.length;
  let sum = 0;
  for (const n of nodes) sum += (n.x - cx) ** 2 + (n.y - cy) ** 2;
  return Math.sqrt(sum / nodes.length);
}

const thousands = (n: number) => n.toLocaleString("en-US");

// "Graph" header counts: "600 of 1,000 notes · 12 links".
export function graphCounts(visible: number, total: number, links: number): string {
  const notes = visible < total ? `${thousands(visible)} of ${thousands(total)} notes` : `${thousands(visible)} ${visible === 1 ? "note" : "notes"}`;
  return `${notes} · ${thousands(links)} ${links === 1 ? "link" : "links"}`;
}
