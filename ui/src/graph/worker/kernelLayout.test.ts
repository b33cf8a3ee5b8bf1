import { describe, expect, it } from "vitest";
import { kernelLayout } from "./kernelLayout";
import { simulationLayout, type LayoutInput, type WorkerLayout } from "./workerLayout";

const SETTINGS = { charge: -10.8, linkDistance: 60, linkStrength: 0.44, gravity: 0.21 };

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

interface Graph {
  nodes: LayoutInput[];
  xs: Float64Array;
  ys: Float64Array;
  links: Int32Array;
}

function scattered(count: number, links: number, size: number, seed: number): Graph {
  const rand = seeded(seed);
  const nodes = Array.from({ length: count }, (_, i) => ({ radius: i % 17 === 0 ? 0 : 3.2 + rand() * rand() * 30, weight: 0.12 + rand() * 1.9 }));
  const xs = Float64Array.from(nodes, () => (rand() - 0.5) * size);
  const ys = Float64Array.from(nodes, () => (rand() - 0.5) * size);
  const pairs: number[] = [];
  for (let k = 0; k < links; k++) pairs.push(Math.floor(rand() * count), Math.floor(rand() ** 2 * count));
  return { nodes, xs, ys, links: Int32Array.from(pairs) };
}

// nodes on one spot and on one axis, a link from a node to itself and a
// doubled link: every place where the forces draw their jiggle
function meeting(): Graph {
  const g = scattered(60, 90, 120, 5);
  for (const i of [0, 1, 2]) (g.xs[i] = 4), (g.ys[i] = 4);
  g.xs[3] = 4;
  g.ys[4] = 4;
  return { ...g, links: Int32Array.from([...g.links, 0, 0, 1, 2, 1, 2, 3, 4]) };
}

type Step = (l: WorkerLayout) => void;
const start =
  (g: Graph, decay = 0.0103, kick = false): Step =>
  (l) => {
    l.setGraph(g.nodes, g.xs, g.ys, g.links);
    l.applySettings(SETTINGS);
    l.setAlphaDecay(decay);
    if (kick) g.nodes.forEach((_, k) => l.push(k, Math.cos(k * 2.4) * (k % 6), Math.sin(k * 2.4) * (k % 6)));
    l.setAlpha(1);
    l.setAlphaTarget(0);
  };
const ticks =
  (n: number): Step =>
  (l) =>
    l.tick(n);

function positions(l: WorkerLayout): Float64Array {
  const out = new Float64Array(2 * l.size());
  l.positions(out);
  return out;
}

// every number the same, not merely close
function differing(a: Float64Array, b: Float64Array): string[] {
  const out: string[] = [];
  a.forEach((v, i) => {
    if (!Object.is(v, b[i])) out.push(`${i >> 1}.${i & 1 ? "y" : "x"}: ${v} against ${b[i]}`);
  });
  return out.slice(0, 5);
}

describe("the worker's layout with its whole tick in WebAssembly", () => {
  it.each<[string, Step[]]>([
    ["a linked graph cooling to rest", [start(scattered(400, 900, 900, 3)), ticks(120)]],
    ["the big graphs' cooling with a start kick", [start(scattered(300, 600, 700, 8), 0.03, true), ticks(80)]],
    ["nodes that meet, a self link and a doubled link", [start(meeting()), ticks(40)]],
    [
      "a node pinned and released, settings changed on the way",
      [
        start(scattered(200, 400, 600, 11)),
        ticks(10),
        (l) => (l.pin(7, 50, -20), l.pin(8, 0, 0), l.setAlphaTarget(0.06)),
        ticks(15),
        (l) => (l.unpin(7), l.setAlphaTarget(0), l.applySettings({ charge: -40, linkDistance: 20, linkStrength: 1, gravity: 0.5 }), l.setAlpha(0.3)),
        ticks(15),
      ],
    ],
    [
      "a second graph of another size after the first, the random source running on",
      [start(meeting()), ticks(20), start(scattered(500, 800, 1000, 13), 0.03), ticks(20), start(meeting()), ticks(10)],
    ],
    ["nodes without links", [start({ ...scattered(150, 0, 300, 2), links: new Int32Array(0) }), ticks(30)]],
  ])("%s: the same positions as the simulation object's, bit for bit", (_, steps) => {
    const built = kernelLayout();
    expect(built).not.toBeNull();
    const typed = simulationLayout(false);
    steps[0](typed);
    const first = positions(typed);
    steps[0](typed);
    for (const step of steps) {
      step(built!);
      step(typed);
      expect(built!.alpha()).toBe(typed.alpha());
      expect(differing(positions(built!), positions(typed))).toEqual([]);
    }
    // the nodes did move
    const last = positions(typed);
    expect(last.length === first.length && last.some((v, i) => Math.abs(v - first[i]) > 1)).toBe(true);
  });
});
