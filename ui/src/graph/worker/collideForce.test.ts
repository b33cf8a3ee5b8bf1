import { forceCollide, forceSimulation, type SimulationNodeDatum } from "d3-force";
import { describe, expect, it } from "vitest";
import { collideForce } from "./collideForce";

interface N extends SimulationNodeDatum {
  r: number;
}

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// Crowded enough that many nodes overlap a neighbour, with room to part.
function crowded(count: number, size: number, seed = 21): N[] {
  const rand = seeded(seed);
  return Array.from({ length: count }, () => ({
    x: (rand() - 0.5) * size,
    y: (rand() - 0.5) * size,
    vx: (rand() - 0.5) * 2,
    vy: (rand() - 0.5) * 2,
    r: 2 + rand() * rand() * 40,
  }));
}

type Setup = { strength: number; iterations: number };

// The collision rule written out over all pairs: each node in turn, by
// number, pushes apart every node numbered above it that overlaps it at that
// moment, with d3's maths.
function allPairs(strength: number, iterations: number) {
  let nodes: N[] = [];
  let random = Math.random;
  const force = () => {
    for (let k = 0; k < iterations; k++)
      for (let i = 0; i < nodes.length; i++) {
        const a = nodes[i];
        const ri = a.r;
        const xi = a.x! + a.vx!;
        const yi = a.y! + a.vy!;
        for (let j = i + 1; j < nodes.length; j++) {
          const b = nodes[j];
          const r = ri + b.r;
          let x = xi - b.x! - b.vx!;
          let y = yi - b.y! - b.vy!;
          let l = x * x + y * y;
          if (!(l < r * r)) continue;
          if (x === 0) (x = (random() - 0.5) * 1e-6), (l += x * x);
          if (y === 0) (y = (random() - 0.5) * 1e-6), (l += y * y);
          l = Math.sqrt(l);
          l = ((r - l) / l) * strength;
          const share = (b.r * b.r) / (ri * ri + b.r * b.r);
          a.vx! += x * l * share;
          a.vy! += y * l * share;
          b.vx! -= x * l * (1 - share);
          b.vy! -= y * l * (1 - share);
        }
      }
  };
  force.initialize = (n: N[], r: () => number) => {
    nodes = n;
    random = r;
  };
  return force;
}

// Pairs that overlap, how deep in all, and the root mean square distance from the centre.
function crowding(nodes: N[]) {
  let count = 0;
  let depth = 0;
  for (let i = 0; i < nodes.length; i++)
    for (let j = i + 1; j < nodes.length; j++) {
      const gap = Math.hypot(nodes[i].x! - nodes[j].x!, nodes[i].y! - nodes[j].y!);
      const r = nodes[i].r + nodes[j].r;
      if (gap < r) (count++, (depth += r - gap));
    }
  const cx = nodes.reduce((s, d) => s + d.x!, 0) / nodes.length;
  const cy = nodes.reduce((s, d) => s + d.y!, 0) / nodes.length;
  const spread = Math.sqrt(nodes.reduce((s, d) => s + (d.x! - cx) ** 2 + (d.y! - cy) ** 2, 0) / nodes.length);
  return { count, depth, spread };
}

// A dense core with far, large outliers, and fast, large nodes pushed out of the crowd.
const denseCore = (): N[] => [
  ...crowded(250, 200, 31),
  ...[-4000, -2500, 3000, 4200].map((x, k) => ({ x, y: k * 900 - 1500, vx: 0, vy: 0, r: 40 + k * 15 })),
  ...crowded(12, 60, 32).map((d) => ({ ...d, vx: d.vx! * 400, vy: d.vy! * 400, r: 60 })),
];
// Two wide nodes first, so each of their pairs is theirs to push, over a crowd of small ones.
const wideFirst = (): N[] => [
  { x: 0, y: 0, vx: 0, vy: 0, r: 70 },
  { x: 60, y: -40, vx: 1, vy: 0, r: 45 },
  ...crowded(900, 240, 41).map((d) => ({ ...d, r: 2 + (d.r % 1) })),
];
// Every seventh node pinned, every eleventh with a radius of 0.
const pinned = (): N[] => crowded(150, 300, 8).map((d, i) => (i % 7 === 0 ? { ...d, fx: d.x, fy: d.y } : i % 11 === 0 ? { ...d, r: 0 } : d));

function twins(nodes: N[], setup: Setup) {
  const theirs = nodes.map((d) => ({ ...d }));
  const ours = nodes.map((d) => ({ ...d }));
  const radius = (d: N) => d.r;
  return {
    theirs,
    ours,
    d3: forceSimulation(theirs)
      .stop()
      .force("collide", forceCollide<N>(radius).strength(setup.strength).iterations(setup.iterations)),
    sim: forceSimulation(ours)
      .stop()
      .force("collide", collideForce<N>().radius(radius).strength(setup.strength).iterations(setup.iterations)),
  };
}

function largestGap(a: N[], b: N[]): number {
  let gap = 0;
  a.forEach((d, i) => {
    const e = b[i];
    gap = Math.max(gap, Math.abs(d.x! - e.x!), Math.abs(d.y! - e.y!), Math.abs(d.vx! - e.vx!), Math.abs(d.vy! - e.vy!));
  });
  return gap;
}

function overlaps(nodes: N[]): number {
  let count = 0;
  for (let i = 0; i < nodes.length; i++)
    for (let j = i + 1; j < nodes.length; j++) {
      const a = nodes[i];
      const b = nodes[j];
      if (Math.hypot(a.x! - b.x!, a.y! - b.y!) < a.r + b.r) count++;
    }
  return count;
}

describe("collision force", () => {
  it.each<[string, Setup]>([
    ["the layout's strength", { strength: 0.7, iterations: 1 }],
    ["full strength", { strength: 1, iterations: 1 }],
    ["three iterations", { strength: 0.7, iterations: 3 }],
  ])("%s: d3's velocities after one tick and its layout after twenty, where overlaps are few", (_, setup) => {
    const nodes = crowded(300, 1200);
    const t = twins(nodes, setup);
    t.d3.tick(1);
    t.sim.tick(1);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
    t.d3.tick(19);
    t.sim.tick(19);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
    expect(overlaps(t.ours)).toBeLessThan(overlaps(nodes) / 3);
  });

  // Where the pushes of a pass move nodes less than the grid's reach, it
  // finds every pair that overlaps when its turn comes; d3's tree of the
  // positions from before the pass, with its tight leaves, passes over some
  // of them in these crowds.
  it.each<[string, () => N[], Setup]>([
    ["a dense core with far outliers and fast nodes", denseCore, { strength: 1, iterations: 2 }],
    ["wide nodes over a crowd of small ones", wideFirst, { strength: 0.7, iterations: 1 }],
    ["a node a million widths away", () => [...crowded(200, 300, 5), { x: 3e7, y: -2e7, vx: 0, vy: 0, r: 8 }], { strength: 0.7, iterations: 1 }],
    ["one radius for all, a crowd", () => crowded(40, 60, 2).map((d) => ({ ...d, r: 5 })), { strength: 0.7, iterations: 1 }],
  ])("%s: every pair that overlaps when its turn comes is pushed, as an all-pairs pass pushes it", (_, make, setup) => {
    const nodes = make();
    const ours = nodes.map((d) => ({ ...d }));
    const plain = nodes.map((d) => ({ ...d }));
    const sim = forceSimulation(ours)
      .stop()
      .force("collide", collideForce<N>().radius((d) => d.r).strength(setup.strength).iterations(setup.iterations));
    const reference = forceSimulation(plain).stop().force("collide", allPairs(setup.strength, setup.iterations));
    sim.tick(1);
    reference.tick(1);
    expect(largestGap(plain, ours)).toBeLessThanOrEqual(1e-9);
    sim.tick(4);
    reference.tick(4);
    expect(largestGap(plain, ours)).toBeLessThanOrEqual(1e-6);
  });

  it.each<[string, () => N[], Setup]>([
    ["a dense core with far outliers and fast nodes", denseCore, { strength: 1, iterations: 2 }],
    ["wide nodes over a crowd of small ones", wideFirst, { strength: 0.7, iterations: 1 }],
    ["pinned nodes and radii of 0", pinned, { strength: 0.7, iterations: 1 }],
  ])("%s: after a hundred ticks as few overlaps as d3 leaves, as shallow, and as wide a spread", (_, make, setup) => {
    const t = twins(make(), setup);
    t.d3.tick(100);
    t.sim.tick(100);
    const theirs = crowding(t.theirs);
    const ours = crowding(t.ours);
    expect(ours.count).toBeLessThanOrEqual(1.05 * theirs.count);
    expect(ours.depth).toBeLessThanOrEqual(1.15 * theirs.depth);
    expect(Math.abs(ours.spread / theirs.spread - 1)).toBeLessThan(0.01);
    t.ours.forEach((d, i) => {
      if (d.fx != null) expect([d.x, d.y]).toEqual([t.theirs[i].x, t.theirs[i].y]);
    });
  });

  it("nodes that will meet exactly are jiggled apart from the simulation's random source", () => {
    const nodes: N[] = [
      // the same next position (position plus velocity) from different places
      { x: 0, y: 0, vx: 5, vy: 5, r: 6 },
      { x: 5, y: 5, vx: 0, vy: 0, r: 6 },
      { x: 10, y: 0, vx: -5, vy: 5, r: 9 },
      // one axis shared exactly
      { x: 5, y: 12, vx: 0, vy: 0, r: 6 },
      ...crowded(25, 80, 4),
    ];
    const run = (seed: number) => {
      const copy = nodes.map((d) => ({ ...d }));
      forceSimulation(copy)
        .stop()
        .randomSource(seeded(seed))
        .force("collide", collideForce<N>().radius((d) => d.r).strength(0.7))
        .tick(1);
      return copy;
    };
    const once = run(7);
    const places = once.slice(0, 4).map((d) => `${d.x},${d.y}`);
    expect(new Set(places).size).toBe(4);
    once.forEach((d) => expect(Number.isFinite(d.x) && Number.isFinite(d.y)).toBe(true));
    expect(largestGap(run(7), once)).toBe(0);
    expect(largestGap(run(8), once)).toBeGreaterThan(0);
  });

  it("a node whose radius is not a number is never pushed and pushes none, as in d3", () => {
    const nodes = crowded(300, 1200).map((d, i) => (i % 13 === 0 ? { ...d, r: NaN } : d));
    const t = twins(nodes, { strength: 0.7, iterations: 1 });
    t.d3.tick(5);
    t.sim.tick(5);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
    const alone = forceSimulation(nodes.slice(0, 2).map((d) => ({ ...d, x: 0, y: 0, vx: 0, vy: 0 })))
      .stop()
      .force("collide", collideForce<N>().radius((d) => d.r));
    alone.tick(1);
    expect(alone.nodes().map((d) => [d.x, d.y])).toEqual([
      [0, 0],
      [0, 0],
    ]);
  });

  it("a constant radius, one node and none", () => {
    const f = collideForce<N>().radius(5);
    const sim = forceSimulation<N>([]).stop().force("collide", f);
    sim.tick(1);
    sim.nodes([{ x: 1, y: 2, r: 0 }]);
    sim.tick(1);
    expect(sim.nodes()[0]).toMatchObject({ x: 1, y: 2, vx: 0, vy: 0 });
    const nodes = crowded(40, 600, 2);
    const d3 = forceSimulation(nodes.map((d) => ({ ...d }))).stop().force("collide", forceCollide<N>(5));
    sim.nodes(nodes.map((d) => ({ ...d }))).alpha(d3.alpha());
    d3.tick(4);
    sim.tick(4);
    expect(largestGap(d3.nodes(), sim.nodes())).toBeLessThanOrEqual(1e-9);
    expect(f.radius()(nodes[0], 0, nodes)).toBe(5);
  });
});
