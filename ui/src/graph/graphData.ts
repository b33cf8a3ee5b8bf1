// The graph as the index gives it: one node per note, one directed edge per
// resolved link, with each node's link count, radius and weight. A node's
// title is its label, bounded (a note's heading can be any length).
import { shortLabel } from "../search/displayText";

export interface NoteTitleRow {
  id: string;
  path: string;
  title: string;
}

// The index's pairs in their compact form: each note's identifier once, and
// every pair as two numbers into that list, source and target in turn.
export interface EdgeIndices {
  ids: readonly unknown[];
  ends: ArrayLike<unknown>;
}

export interface GraphNode {
  id: string;
  title: string;
  path: string;
  linkCount: number;
}

export interface GraphData {
  nodes: GraphNode[];
  // each kept edge as two numbers into `nodes`, source and target in turn:
  // a vault's hundreds of thousands of links as one typed array, not an
  // object and two texts per link
  edges: Int32Array;
}

export const edgeCount = (edges: Int32Array) => edges.length >> 1;

const lastSegment = (path: string) => path.split("/").pop() ?? "";

export function readEdgeIndices(answer: unknown): EdgeIndices {
  const a = answer as Partial<EdgeIndices> | null;
  if (!a || typeof a !== "object" || !Array.isArray(a.ids) || !Array.isArray(a.ends)) {
    throw new Error("graph_edges gave an answer of an unexpected shape");
  }
  return { ids: a.ids, ends: a.ends };
}

// Pairs seen, in an open-addressed table of numbers: a Set of a vault's
// hundreds of thousands of pair numbers takes several times the memory.
// `add` answers whether the pair is new.
export function pairSet(capacity: number): { add(key: number): boolean } {
  let size = 16;
  while (size < capacity * 2) size *= 2;
  const mask = size - 1;
  const keys = new Float64Array(size).fill(-1);
  return {
    add(key: number) {
      let h = (Math.imul(key | 0, 0x9e3779b1) ^ Math.imul((key / 4294967296) | 0, 0x85ebca6b)) & mask;
      for (;;) {
        const k = keys[h];
        if (k === key) return false;
        if (k === -1) {
          keys[h] = key;
          return true;
        }
        h = (h + 1) & mask;
      }
    },
  };
}

export function buildGraphData(titles: readonly NoteTitleRow[], answer: EdgeIndices): GraphData {
  const nodes: GraphNode[] = titles.map((t) => ({ id: t.id, title: shortLabel(t.title || lastSegment(t.path) || t.path), path: t.path, linkCount: 0 }));
  const byId = new Map(nodes.map((n, i) => [n.id, i]));
  // each listed identifier's node, looked up once rather than twice per link
  const nodeOf = new Int32Array(answer.ids.length);
  answer.ids.forEach((id, i) => (nodeOf[i] = typeof id === "string" ? byId.get(id) ?? -1 : -1));
  const at = (end: unknown) => (typeof end === "number" && Number.isInteger(end) && end >= 0 && end < nodeOf.length ? nodeOf[end] : -1);
  // a pair is known by its two node numbers in one number
  const count = nodes.length;
  const ends = answer.ends;
  const seen = pairSet(ends.length >> 1);
  const kept = new Int32Array(ends.length - (ends.length % 2));
  let m = 0;
  for (let k = 0; k + 1 < ends.length; k += 2) {
    const a = at(ends[k]);
    const b = at(ends[k + 1]);
    if (a < 0 || b < 0 || a === b) continue;
    // directed: A→B and B→A are two edges
    const key = a * count + b;
    if (!seen.add(key)) continue;
    kept[m++] = a;
    kept[m++] = b;
    nodes[a].linkCount += 1;
    nodes[b].linkCount += 1;
  }
  return { nodes, edges: m === kept.length ? kept : kept.slice(0, m) };
}

export function nodeRadius(linkCount: number): number {
  return Math.max(3.2, Math.min(3.2 + Math.max(0, linkCount) ** 0.62 * 2.4, 40));
}

export function nodeWeight(linkCount: number, maxLinks: number): number {
  const ratio = maxLinks > 0 ? linkCount / maxLinks : 0;
  return 0.12 + ratio ** 0.45 * 1.9;
}
