// The graph view's main-thread layout in Node: one tick at 8,000 nodes and
// about 24,000 links, and the intro's pre-settle at the same size, against
// its bound of 700 ticks and about 420 ms.
import "../src/graph/registerGraphEngine";
import { buildGraphData, edgeCount } from "../src/graph/graphData";
import { graphEngine, stillForces } from "../src/graph/graphEngine";
import { DEFAULT_GRAPH_SETTINGS } from "../src/graph/graphSettings";
import { MainLayout } from "../src/graph/mainLayout";
import { mergeLayoutNodes } from "../src/graph/visibleNodes";
import { edgeIndices } from "../src/testkit/graphEdges";

// A fixed pseudo-random graph: every note links to three others, more often
// to the first (well-linked) notes, as real vaults do.
function vaultGraph(notes: number, linksPerNote: number) {
  let seed = 12345;
  const rand = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const titles = Array.from({ length: notes }, (_, i) => ({ id: `n${i}`, path: `f${i % 12}/n${i}.md`, title: `Note ${i}` }));
  const edges: { source: string; target: string }[] = [];
  for (let i = 0; i < notes; i++) {
    for (let j = 0; j < linksPerNote; j++) edges.push({ source: `n${i}`, target: `n${Math.floor(rand() ** 2 * notes)}` });
  }
  return buildGraphData(titles, edgeIndices(edges));
}

function layoutFor(notes: number) {
  const data = vaultGraph(notes, 3);
  const nodes = mergeLayoutNodes(new Map(), data);
  const layout = new MainLayout(graphEngine.forces, { ...DEFAULT_GRAPH_SETTINGS }, 0.012);
  layout.setGraph([...nodes.values()], data.edges, { ...DEFAULT_GRAPH_SETTINGS });
  layout.setAlpha(1);
  return { layout, links: edgeCount(data.edges) };
}

export function measureGraphLayout(tickRuns: number, presettleRuns: number) {
  if (graphEngine.forces === stillForces) return null;
  const { layout, links } = layoutFor(8000);
  const tickMs: number[] = [];
  for (let i = 0; i < tickRuns + 5; i++) {
    const t = performance.now();
    layout.tick(1);
    if (i >= 5) tickMs.push(performance.now() - t);
  }
  const presettleMs: number[] = [];
  let presettleTicks = 0;
  for (let r = 0; r < presettleRuns; r++) {
    const fresh = layoutFor(8000).layout;
    const t = performance.now();
    presettleTicks = fresh.presettle();
    presettleMs.push(performance.now() - t);
  }
  return { nodes: 8000, links, tickMs, presettleMs, presettleTicks };
}
