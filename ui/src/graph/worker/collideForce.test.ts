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

describe("collision force against d3's", () => {
  it.each<[string, Setup]>([
    ["the layout's strength", { strength: 0.7, iterations: 1 }],
    ["full strength", { strength: 1, iterations: 1 }],
    ["three iterations", { strength: 0.7, iterations: 3 }],
  ])("%s: the same velocities after one tick and the same layout after twenty", (_, setup) => {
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

  it("nodes that will meet exactly are jiggled apart as d3 does", () => {
    const nodes: N[] = [
      // the same next position (position plus velocity) from different places
      { x: 0, y: 0, vx: 5, vy: 5, r: 6 },
      { x: 5, y: 5, vx: 0, vy: 0, r: 6 },
      { x: 10, y: 0, vx: -5, vy: 5, r: 9 },
      // one axis shared exactly
      { x: 5, y: 12, vx: 0, vy: 0, r: 6 },
      ...crowded(25, 80, 4),
      // and a pair that meets among the last nodes
      { x: 30, y: -30, vx: 1, vy: 0, r: 4 },
      { x: 31, y: -30, vx: 0, vy: 0, r: 4 },
    ];
    const t = twins(nodes, { strength: 0.7, iterations: 1 });
    t.d3.tick(1);
    t.sim.tick(1);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-12);
    const firstThree = t.ours.slice(0, 3).map((d) => `${d.x},${d.y}`);
    expect(new Set(firstThree).size).toBe(3);
    t.d3.tick(10);
    t.sim.tick(10);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
  });

  it("a dense core with far, large outliers and nodes pushed out of the crowd: d3's pushes", () => {
    // outliers sit in big, sparse cells whose reach spans much of the field;
    // the fast, large nodes leave the square the grid was laid over
    const nodes: N[] = [
      ...crowded(250, 200, 31),
      ...[-4000, -2500, 3000, 4200].map((x, k) => ({ x, y: k * 900 - 1500, vx: 0, vy: 0, r: 40 + k * 15 })),
      ...crowded(12, 60, 32).map((d) => ({ ...d, vx: d.vx! * 400, vy: d.vy! * 400, r: 60 })),
    ];
    const t = twins(nodes, { strength: 1, iterations: 2 });
    t.d3.tick(1);
    t.sim.tick(1);
    expect(largestGap(t.theirs, t.ours)).toBe(0);
    t.d3.tick(15);
    t.sim.tick(15);
    expect(largestGap(t.theirs, t.ours)).toBe(0);
  });

  it("a node far wider than the rest meets every node it overlaps, grid cells away from its own", () => {
    // the wide nodes come first, so each of their pairs is theirs to push
    const small = crowded(900, 240, 41).map((d) => ({ ...d, r: 2 + (d.r % 1) }));
    const nodes: N[] = [{ x: 0, y: 0, vx: 0, vy: 0, r: 70 }, { x: 60, y: -40, vx: 1, vy: 0, r: 45 }, ...small];
    const t = twins(nodes, { strength: 0.7, iterations: 1 });
    t.d3.tick(1);
    t.sim.tick(1);
    expect(largestGap(t.theirs, t.ours)).toBe(0);
    t.d3.tick(5);
    t.sim.tick(5);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
  });

  it("fixed nodes push the free ones away and stay pinned; a radius of 0 still counts", () => {
    const nodes = crowded(150, 300, 8).map((d, i) => (i % 7 === 0 ? { ...d, fx: d.x, fy: d.y } : i % 11 === 0 ? { ...d, r: 0 } : d));
    const t = twins(nodes, { strength: 0.7, iterations: 1 });
    t.d3.tick(12);
    t.sim.tick(12);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
    t.ours.forEach((d, i) => {
      if (i % 7 === 0) expect([d.x, d.y]).toEqual([nodes[i].x, nodes[i].y]);
    });
  });

  it("a constant radius, one node and none", () => {
    const f = collideForce<N>().radius(5);
    const sim = forceSimulation<N>([]).stop().force("collide", f);
    sim.tick(1);
    sim.nodes([{ x: 1, y: 2, r: 0 }]);
    sim.tick(1);
    expect(sim.nodes()[0]).toMatchObject({ x: 1, y: 2, vx: 0, vy: 0 });
    const nodes = crowded(40, 60, 2);
    const d3 = forceSimulation(nodes.map((d) => ({ ...d }))).stop().force("collide", forceCollide<N>(5));
    sim.nodes(nodes.map((d) => ({ ...d }))).alpha(d3.alpha());
    d3.tick(4);
    sim.tick(4);
    expect(largestGap(d3.nodes(), sim.nodes())).toBeLessThanOrEqual(1e-9);
    expect(f.radius()(nodes[0], 0, nodes)).toBe(5);
  });
});
