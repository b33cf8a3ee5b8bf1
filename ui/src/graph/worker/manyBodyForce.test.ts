import { forceManyBody, forceSimulation, type SimulationNodeDatum } from "d3-force";
import { describe, expect, it } from "vitest";
import { manyBodyForce } from "./manyBodyForce";

interface N extends SimulationNodeDatum {
  s: number;
}

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

function scattered(count: number, size: number, seed = 7): N[] {
  const rand = seeded(seed);
  return Array.from({ length: count }, () => ({ x: (rand() - 0.5) * size, y: (rand() - 0.5) * size, s: -5 - rand() * 60 }));
}

type Setup = { theta?: number; distanceMin?: number; distanceMax?: number };

// The same nodes in two simulations, one with d3's force and one with ours;
// both draw their jiggle from the simulation's own random source, which
// starts alike in both.
function twins(nodes: N[], setup: Setup = {}) {
  const configure = <F extends ReturnType<typeof forceManyBody<N>>>(f: F) => {
    f.strength((d: N) => d.s);
    if (setup.theta !== undefined) f.theta(setup.theta);
    if (setup.distanceMin !== undefined) f.distanceMin(setup.distanceMin);
    if (setup.distanceMax !== undefined) f.distanceMax(setup.distanceMax);
    return f;
  };
  const theirs = nodes.map((d) => ({ ...d }));
  const ours = nodes.map((d) => ({ ...d }));
  return {
    theirs,
    ours,
    d3: forceSimulation(theirs).stop().force("charge", configure(forceManyBody<N>())),
    sim: forceSimulation(ours).stop().force("charge", configure(manyBodyForce<N>())),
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

describe("many-body force against d3's", () => {
  it.each<[string, Setup]>([
    ["the layout's settings", { distanceMin: 1, distanceMax: 360 }],
    ["no cut-off", {}],
    ["a short cut-off", { distanceMax: 60 }],
    ["a fine approximation", { theta: 0.5, distanceMax: 200 }],
    ["a coarse approximation", { theta: 1.5 }],
    ["a wide minimum distance", { distanceMin: 25, distanceMax: 360 }],
  ])("%s: the same velocities after one tick and the same layout after thirty", (_, setup) => {
    const t = twins(scattered(400, 900), setup);
    t.d3.tick(1);
    t.sim.tick(1);
    expect(t.ours.some((d) => d.vx !== 0)).toBe(true);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
    t.d3.tick(29);
    t.sim.tick(29);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
  });

  it("coincident nodes get d3's jiggle, drawn from the simulation's random source", () => {
    const nodes: N[] = [
      ...Array.from({ length: 5 }, () => ({ x: 10, y: 10, s: -30 })),
      ...Array.from({ length: 3 }, () => ({ x: -40, y: 25.5, s: -12 })),
      // one axis shared exactly, the other not, near and far
      { x: 10, y: 60, s: -30 },
      { x: 90, y: 10, s: -30 },
      ...[-300, -150, 150, 300].map((y) => ({ x: 200, y, s: -20 })),
      ...scattered(30, 200, 3),
    ];
    const t = twins(nodes, { distanceMax: 360 });
    t.d3.tick(1);
    t.sim.tick(1);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-12);
    // the stacked nodes are pushed apart, each its own way
    const stacked = t.ours.slice(0, 5).map((d) => `${d.x},${d.y}`);
    expect(new Set(stacked).size).toBe(5);
    t.d3.tick(20);
    t.sim.tick(20);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
  });

  it("nothing acts beyond distanceMax: a far cluster leaves a near one as if alone", () => {
    const near = scattered(60, 150, 11);
    const far = scattered(60, 150, 12).map((d) => ({ ...d, x: d.x! + 1000 }));
    const together = twins([...near, ...far], { distanceMax: 360 });
    const alone = twins(near, { distanceMax: 360 });
    together.sim.tick(1);
    alone.sim.tick(1);
    expect(largestGap(together.ours.slice(0, 60), alone.ours)).toBe(0);
    // a ring around one node, just inside and just outside the cut-off
    const ring: N[] = [{ x: 0, y: 0, s: -30 }];
    for (let k = 0; k < 24; k++) {
      const r = k % 2 ? 359.9 : 360.1;
      ring.push({ x: r * Math.cos(k * 0.26), y: r * Math.sin(k * 0.26), s: -30 });
    }
    const t = twins(ring, { distanceMax: 360 });
    t.d3.tick(1);
    t.sim.tick(1);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-12);
    expect(t.ours[0].vx).not.toBe(0);
  });

  it("fixed nodes push as the others do and stay where they are pinned", () => {
    const nodes = scattered(120, 400, 5).map((d, i) => (i % 9 === 0 ? { ...d, fx: d.x, fy: d.y } : d));
    const t = twins(nodes, { distanceMax: 360 });
    t.d3.tick(15);
    t.sim.tick(15);
    expect(largestGap(t.theirs, t.ours)).toBeLessThanOrEqual(1e-9);
    t.ours.forEach((d, i) => {
      if (i % 9 === 0) expect([d.x, d.y]).toEqual([nodes[i].x, nodes[i].y]);
    });
  });

  it("takes a constant strength, new strengths for new nodes, one node and none", () => {
    const f = manyBodyForce<N>().strength(-30);
    const sim = forceSimulation<N>([]).stop().force("charge", f);
    sim.tick(1);
    sim.nodes([{ x: 3, y: 4, s: 0 }]);
    sim.tick(1);
    expect(sim.nodes()[0]).toMatchObject({ x: 3, y: 4, vx: 0, vy: 0 });
    const nodes = scattered(50, 100, 9);
    const d3 = forceSimulation(nodes.map((d) => ({ ...d }))).stop().force("charge", forceManyBody<N>().strength(-30));
    sim.nodes(nodes.map((d) => ({ ...d }))).alpha(d3.alpha());
    d3.tick(3);
    sim.tick(3);
    expect(largestGap(d3.nodes(), sim.nodes())).toBeLessThanOrEqual(1e-9);
    expect(f.strength()(nodes[0], 0, nodes)).toBe(-30);
  });
});
