// The scene handed to the renderer on each drawn frame: node records and
// segment arrays, reused from frame to frame and grown only with the graph.
import { parseColor } from "./graphColors";
import { sizeFactor } from "./flowEnergy";
import type { SceneNode } from "./rendererPort";

export const MAX_COMETS = 24;

export interface SceneInput {
  nodes: readonly { id: string; x: number; y: number; radius: number; linkCount: number }[];
  // the edges' ends as numbers into `nodes`, source and target in turn
  edgeEnds: Int32Array;
  colors: ReadonlyMap<string, string>;
  fallbackColor: string;
  hoveredId: string | null;
  nodeSize: number;
  motion: boolean;
}

export interface SceneOutput {
  nodes: SceneNode[];
  edges: Float32Array;
  highlights: Float32Array;
  comets: Float32Array;
}

// Link count at the 90th percentile: the smallest c with at least
// ⌈0.9·n⌉ nodes at c links or fewer.
export function depthReference(counts: readonly number[]): number {
  if (counts.length === 0) return 0;
  const sorted = [...counts].sort((a, b) => a - b);
  return sorted[Math.ceil(0.9 * sorted.length) - 1];
}

// The hovered note and the notes it links to or is linked from, by id; the
// edges' ends are numbers into `nodes`.
export function neighbourhood(hoveredId: string | null, ends: Int32Array, nodes: readonly { id: string }[]): Set<string> | null {
  if (hoveredId === null) return null;
  const set = new Set([hoveredId]);
  const at = nodes.findIndex((n) => n.id === hoveredId);
  if (at < 0) return set;
  for (let k = 0; k + 1 < ends.length; k += 2) {
    if (ends[k] === at) set.add(nodes[ends[k + 1]].id);
    else if (ends[k + 1] === at) set.add(nodes[ends[k]].id);
  }
  return set;
}

export class SceneBuilder {
  private records: SceneNode[] = [];
  private edgeBuf = new Float32Array(0);
  // the depth reference of the last node list: its link counts change only
  // with a rebuild, which hands over a new list, and sorting tens of
  // thousands of counts on every frame only made garbage
  private depthOf: { nodes: SceneInput["nodes"]; log: number } | null = null;

  build(input: SceneInput): SceneOutput {
    const n = input.nodes.length;
    const S = sizeFactor(n);
    const near = neighbourhood(input.hoveredId, input.edgeEnds, input.nodes);
    if (this.depthOf?.nodes !== input.nodes) this.depthOf = { nodes: input.nodes, log: Math.log(1 + depthReference(input.nodes.map((x) => x.linkCount))) };
    const N = this.depthOf.log;
    let hovered = -1;
    while (this.records.length < n) this.records.push({ x: 0, y: 0, r: 0, color: [0, 0, 0], depth: 1 });
    const out = this.records.slice(0, n);
    input.nodes.forEach((node, i) => {
      if (node.id === input.hoveredId) hovered = i;
      const rec = out[i];
      const inside = near === null || near.has(node.id);
      const factor = node.id === input.hoveredId ? 2.4 : near !== null && inside ? 1.8 : 1;
      const [r, g, b] = parseColor(input.colors.get(node.id) ?? input.fallbackColor);
      const dim = inside ? 1 : 0.16;
      rec.x = node.x;
      rec.y = node.y;
      rec.r = node.radius * input.nodeSize * S * factor;
      rec.color[0] = (r / 255) * dim;
      rec.color[1] = (g / 255) * dim;
      rec.color[2] = (b / 255) * dim;
      rec.depth = near !== null && inside ? 1 : N === 0 ? 1 : Math.min(1, Math.log(1 + node.linkCount) / N);
    });
    const ends = input.edgeEnds;
    if (this.edgeBuf.length < ends.length * 2) this.edgeBuf = new Float32Array(ends.length * 2);
    let m = 0;
    const touching: { seg: number[]; other: number }[] = [];
    const nodes = input.nodes;
    for (let k = 0; k < ends.length; k += 2) {
      const a = nodes[ends[k]];
      const b = nodes[ends[k + 1]];
      if (hovered >= 0 && (ends[k] === hovered || ends[k + 1] === hovered)) {
        // comets run from the hovered note outwards
        const [from, to] = ends[k] === hovered ? [a, b] : [b, a];
        touching.push({ seg: [from.x, from.y, to.x, to.y], other: to.linkCount });
      }
      this.edgeBuf[m++] = a.x;
      this.edgeBuf[m++] = a.y;
      this.edgeBuf[m++] = b.x;
      this.edgeBuf[m++] = b.y;
    }
    const cometCount = input.motion ? Math.min(MAX_COMETS, touching.length) : 0;
    const ranked = input.motion ? [...touching].sort((p, q) => q.other - p.other) : touching;
    const comets = new Float32Array(cometCount * 4);
    const highlights = new Float32Array((touching.length - cometCount) * 4);
    ranked.forEach((t, i) => (i < cometCount ? comets.set(t.seg, i * 4) : highlights.set(t.seg, (i - cometCount) * 4)));
    return { nodes: out, edges: this.edgeBuf.subarray(0, m), highlights, comets };
  }
}
