import { forceSimulation, type SimulationNodeDatum } from "d3-force";
import { afterEach, describe, expect, it, vi } from "vitest";
import { collideForce } from "../collideForce";
import { createSimulation, type LayoutNode } from "../layoutForces";
import { manyBodyForce } from "../manyBodyForce";
import { createKernels } from "./kernels";

interface N extends SimulationNodeDatum {
  r: number;
  s: number;
}

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

function field(count: number, size: number, seed: number, speed = 2): N[] {
  const rand = seeded(seed);
  return Array.from({ length: count }, () => ({
    x: (rand() - 0.5) * size,
    y: (rand() - 0.5) * size,
    vx: (rand() - 0.5) * speed,
    vy: (rand() - 0.5) * speed,
    r: 2 + rand() * rand() * 40,
    s: -5 - rand() * 60,
  }));
}

// nodes that meet exactly, alone or on one axis, among a crowd
const meeting = (): N[] => [
  { x: 0, y: 0, vx: 5, vy: 5, r: 6, s: -30 },
  { x: 5, y: 5, vx: 0, vy: 0, r: 6, s: -30 },
  { x: 5, y: 5, vx: 0, vy: 0, r: 9, s: -30 },
  { x: 5, y: 12, vx: 0, vy: 0, r: 6, s: -12 },
  ...field(40, 80, 4),
];

// the crowd with far, large outliers and fast nodes that leave it
const outliers = (): N[] => [
  ...field(250, 200, 31),
  ...[-4000, -2500, 3000, 4200].map((x, k) => ({ x, y: k * 900 - 1500, vx: 0, vy: 0, r: 40 + k * 15, s: -40 })),
  ...field(12, 60, 32, 800).map((d) => ({ ...d, r: 60 })),
];

const pinned = (): N[] => field(150, 300, 8).map((d, i) => (i % 7 === 0 ? { ...d, fx: d.x, fy: d.y } : i % 11 === 0 ? { ...d, r: 0 } : d));

// crowded enough that the pushes of a pass move nodes far, with a node far
// off (the grid's cells grow to bound their number) and some without radius
const crowdAndStrays = (): N[] => [
  ...field(400, 150, 9).map((d, i) => (i % 17 === 0 ? { ...d, r: NaN } : d)),
  { x: 3e7, y: -2e7, vx: 0, vy: 0, r: 8, s: -40 },
];

type Make = (kernels: boolean) => (alpha: number) => void;
const collide =
  (strength: number, iterations: number): Make =>
  (kernels) =>
    collideForce<N>({ kernels })
      .radius((d) => d.r)
      .strength(strength)
      .iterations(iterations);
const manyBody =
  (distanceMax: number, theta = 0.9, distanceMin = 1): Make =>
  (kernels) =>
    manyBodyForce<N>({ kernels })
      .strength((d) => d.s)
      .distanceMin(distanceMin)
      .distanceMax(distanceMax)
      .theta(theta);

function twins(nodes: N[], make: Make) {
  const sims = [true, false].map((kernels) =>
    forceSimulation(nodes.map((d) => ({ ...d })))
      .stop()
      .force("f", make(kernels) as never),
  );
  return { built: sims[0], typed: sims[1] };
}

// every number the same, not merely close
function differing(a: SimulationNodeDatum[], b: SimulationNodeDatum[]): string[] {
  const out: string[] = [];
  a.forEach((d, i) => {
    for (const k of ["x", "y", "vx", "vy"] as const) if (!Object.is(d[k], b[i][k])) out.push(`${i}.${k}: ${d[k]} against ${b[i][k]}`);
  });
  return out.slice(0, 5);
}

describe("the forces' WebAssembly build against their TypeScript steps", () => {
  it("is there in this engine, so the cases below compare two builds", () => {
    expect(createKernels()).not.toBeNull();
  });

  it.each<[string, () => N[], Make, number]>([
    ["collision, the layout's strength", () => field(300, 1200, 21), collide(0.7, 1), 20],
    ["collision, three iterations", () => field(300, 1200, 21), collide(1, 3), 10],
    ["collision, nodes that meet exactly", meeting, collide(0.7, 1), 12],
    ["collision, outliers and fast nodes", outliers, collide(1, 2), 16],
    ["collision, pinned nodes and a radius of 0", pinned, collide(0.7, 1), 12],
    ["collision, a dense crowd, a node far off and radii that are not numbers", crowdAndStrays, collide(0.7, 1), 12],
    ["many-body, the layout's cut-off", () => field(400, 900, 7), manyBody(360), 30],
    ["many-body, no cut-off and a fine approximation", () => field(400, 900, 7), manyBody(Infinity, 0.5), 20],
    ["many-body, nodes that meet exactly", meeting, manyBody(360), 20],
    ["many-body, a wide minimum distance among pinned nodes", pinned, manyBody(360, 0.9, 25), 15],
  ])("%s: the same numbers, bit for bit", (_, nodes, make, ticks) => {
    const t = twins(nodes(), make);
    t.built.tick(1);
    t.typed.tick(1);
    expect(t.built.nodes().some((d) => d.vx !== 0)).toBe(true);
    expect(differing(t.built.nodes(), t.typed.nodes())).toEqual([]);
    t.built.tick(ticks - 1);
    t.typed.tick(ticks - 1);
    expect(differing(t.built.nodes(), t.typed.nodes())).toEqual([]);
  });

  it("a force handed many more nodes grows its memory and still agrees", () => {
    for (const make of [collide(0.7, 1), manyBody(360)]) {
      const t = twins(field(50, 200, 3), make);
      t.built.tick(2);
      t.typed.tick(2);
      const more = field(30000, 6000, 5);
      t.built.nodes(more.map((d) => ({ ...d })));
      t.typed.nodes(more.map((d) => ({ ...d })));
      t.built.tick(1);
      t.typed.tick(1);
      expect(differing(t.built.nodes(), t.typed.nodes())).toEqual([]);
    }
  });

  it("the whole layout, links and all, moves the same with either build", () => {
    const rand = seeded(17);
    const links = Array.from({ length: 1500 }, () => ({ source: `n${Math.floor(rand() * 600)}`, target: `n${Math.floor(rand() ** 2 * 600)}` }));
    const make = (kernels: boolean) => {
      const nodes: LayoutNode[] = Array.from({ length: 600 }, (_, i) => ({ id: `n${i}`, radius: 3 + (i % 13), weight: 0.1 + (i % 5) / 4 }));
      const settings = { charge: -10.8, linkDistance: 60, linkStrength: 0.44, gravity: 0.21 };
      const sim = createSimulation<LayoutNode, { source: string; target: string }>(settings, { kernels });
      sim.nodes(nodes);
      (sim.force("link") as unknown as { links(l: unknown[]): unknown }).links(links.map((l) => ({ ...l })));
      return sim;
    };
    const built = make(true);
    const typed = make(false);
    built.tick(40);
    typed.tick(40);
    expect(differing(built.nodes(), typed.nodes())).toEqual([]);
  });
});

describe("without WebAssembly", () => {
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.resetModules();
  });

  it("the forces take their TypeScript steps, with the same numbers", async () => {
    const nodes = field(200, 600, 9);
    const before = twins(nodes, collide(0.7, 1));
    before.typed.tick(5);
    vi.stubGlobal("WebAssembly", undefined);
    vi.resetModules();
    const kernels = await import("./kernels");
    expect(kernels.createKernels()).toBeNull();
    const { collideForce: fresh } = await import("../collideForce");
    const sim = forceSimulation(nodes.map((d) => ({ ...d })))
      .stop()
      .force("f", fresh<N>().radius((d) => d.r).strength(0.7));
    sim.tick(5);
    expect(differing(sim.nodes(), before.typed.nodes())).toEqual([]);
  });
});
