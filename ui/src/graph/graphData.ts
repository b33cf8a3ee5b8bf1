// The graph as the index gives it: one node per note, one directed edge per
// resolved link, with each node's link count, radius and weight. A node's
// title is its label, bounded (a note's heading can be any length).
import { shortLabel } from "../search/displayText";

export interface NoteTitleRow {
  id: string;
  path: string;
  title: string;
}

export interface GraphEdge {
  source: string;
  target: string;
}

export interface GraphNode {
  id: string;
  title: string;
  path: string;
  linkCount: number;
}

export interface GraphData {
  nodes: GraphNode[];
  edges: GraphEdge[];
}

const lastSegment = (path: string) => path.split("/").pop() ?? "";

export function buildGraphData(titles: readonly NoteTitleRow[], edges: readonly GraphEdge[]): GraphData {
  const nodes: GraphNode[] = titles.map((t) => ({ id: t.id, title: shortLabel(t.title || lastSegment(t.path) || t.path), path: t.path, linkCount: 0 }));
  const byId = new Map(nodes.map((n, i) => [n.id, i]));
  // a pair is known by its two node numbers in one number: no string per
  // link for a vault's hundreds of thousands of them
  const seen = new Set<number>();
  const kept: GraphEdge[] = [];
  const count = nodes.length;
  for (const e of edges) {
    if (e.source === e.target) continue;
    const a = byId.get(e.source);
    const b = byId.get(e.target);
    if (a === undefined || b === undefined) continue;
    // directed: A→B and B→A are two edges
    const key = a * count + b;
    if (seen.has(key)) continue;
    seen.add(key);
    // the nodes' own id texts: the answer's copies of them, two per link, go
    kept.push({ source: nodes[a].id, target: nodes[b].id });
    nodes[a].linkCount += 1;
    nodes[b].linkCount += 1;
  }
  return { nodes, edges: kept };
}

export function nodeRadius(linkCount: number): number {
  return Math.max(3.2, Math.min(3.2 + Math.max(0, linkCount) ** 0.62 * 2.4, 40));
}

export function nodeWeight(linkCount: number, maxLinks: number): number {
  const ratio = maxLinks > 0 ? linkCount / maxLinks : 0;
  return 0.12 + ratio ** 0.45 * 1.9;
}
