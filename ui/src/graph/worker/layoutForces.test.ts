import { forceCollide, forceManyBody, type ForceCollide, type ForceLink, type ForceManyBody, type ForceX, type Simulation, type SimulationLinkDatum } from "d3-force";
import { describe, expect, it } from "vitest";
import { FLOW_GAIN_PER_SCALE, FLOW_WAVES, type FlowForce } from "./flowForce";
import { applySettings, createSimulation, setFlow, type LayoutNode } from "./layoutForces";

type L = SimulationLinkDatum<LayoutNode>;
const SETTINGS = { charge: -10.8, linkDistance: 337, linkStrength: 0.44, gravity: 0.21 };

function simWith(nodes: LayoutNode[], settings = SETTINGS) {
  const sim = createSimulation<LayoutNode, L>(settings);
  sim.nodes(nodes);
  applySettings(sim, settings);
  return sim;
}
const node = (id: string, radius?: number, weight?: number): LayoutNode => ({ id, radius, weight, x: 0, y: 0 });

describe("layout forces", () => {
  it("registers the six forces with the cooling and the velocity decay", () => {
    const sim = createSimulation<LayoutNode, L>(SETTINGS);
    const names = ["charge", "link", "x", "y", "collide", "flow"];
    names.forEach((n) => expect(sim.force(n)).toBeTruthy());
    expect(sim.alphaDecay()).toBe(0.0103);
    expect(sim.velocityDecay()).toBeCloseTo(0.7, 12);
  });

  // n = 36 nodes: f = max(1, 6/3) = 2, so the base charge is 2 × charge.
  it.each([
    // radius, weight, charge strength, collide radius, x pull
    [0, undefined, -21.6, 4, 0.21 * 0.12],
    [undefined, 2, -21.6, 4, 0.42],
    [3.2, 0.5, -21.6, 3.2 + 4 + 1.12, 0.105],
    [6.4, 1, -21.6 * 2.5, 6.4 + 4 + 2.24, 0.21],
    [40, 2.02, -21.6 * 3.5, 40 + 4 + 14, 0.4242],
  ])("radius %s, weight %s: charge %f, collide %f, pull %f", (radius, weight, charge, collide, pull) => {
    const nodes = Array.from({ length: 36 }, (_, i) => node(`n${i}`, radius, weight));
    const sim = simWith(nodes);
    const d = nodes[0];
    expect((sim.force("charge") as ForceManyBody<LayoutNode>).strength()(d, 0, nodes) as number).toBeCloseTo(charge, 10);
    expect((sim.force("collide") as ForceCollide<LayoutNode>).radius()(d, 0, nodes) as number).toBeCloseTo(collide, 10);
    expect((sim.force("x") as ForceX<LayoutNode>).strength()(d, 0, nodes) as number).toBeCloseTo(pull, 10);
  });

  it("caps the repulsion at −6000, floors gravity at 0.04 and clamps the pull to 1", () => {
    const nodes = Array.from({ length: 900 }, (_, i) => node(`n${i}`, 3.2, 30));
    const sim = simWith(nodes, { ...SETTINGS, charge: -1500, gravity: 0 });
    // f = 10: −15000 capped to −6000
    expect((sim.force("charge") as ForceManyBody<LayoutNode>).strength()(nodes[0], 0, nodes)).toBe(-6000);
    expect((sim.force("charge") as ForceManyBody<LayoutNode>).distanceMax()).toBe(360);
    expect((sim.force("charge") as ForceManyBody<LayoutNode>).distanceMin()).toBe(1);
    expect((sim.force("x") as ForceX<LayoutNode>).strength()(nodes[0], 0, nodes)).toBe(1);
    const light = simWith([node("a", 3.2, 0.12)], { ...SETTINGS, gravity: 0 });
    expect((light.force("x") as ForceX<LayoutNode>).strength()(light.nodes()[0], 0, light.nodes())).toBeCloseTo(0.04 * 0.12, 12);
  });

  it("gives every link the same distance and strength and matches links by id", () => {
    const nodes = [node("a"), node("b"), node("c")];
    const sim = simWith(nodes);
    const link = sim.force("link") as ForceLink<LayoutNode, L>;
    link.links([{ source: "a", target: "b" }, { source: "c", target: "a" }]);
    applySettings(sim, { ...SETTINGS, linkDistance: 12.5, linkStrength: 0.9 });
    for (const l of link.links()) {
      expect(link.distance()(l, 0, link.links())).toBe(12.5);
      expect(link.strength()(l, 0, link.links())).toBe(0.9);
      expect(typeof l.source).toBe("object");
    }
  });

  it("the flow gain is about 0.013744 per unit of scale and energy", () => {
    expect(FLOW_GAIN_PER_SCALE).toBeCloseTo(0.013744, 5);
  });

  it("flow: off at scale 0 while its count runs on, skips pinned nodes, eases towards the wave push", () => {
    const free = node("free", 3.2, 0.12);
    const pinned: LayoutNode = { ...node("pinned"), fx: 5, fy: null };
    const sim = simWith([free, pinned]);
    const flow = sim.force("flow") as FlowForce<LayoutNode>;
    Object.assign(free, { vx: 0, vy: 0 });
    flow(1);
    expect(flow.count()).toBe(1);
    expect(free.vx).toBe(0);

    setFlow(sim, { scale: 100, energy: 2 });
    flow(0); // alpha plays no part
    // second application: t = 2/60 s; a node at the origin sees only the time term
    const t = 2 / 60;
    let px = 0;
    let py = 0;
    for (const w of FLOW_WAVES) {
      const d = w.amplitude * Math.cos((2 * Math.PI * t) / w.period);
      px += Math.sin(w.angle) * d;
      py -= Math.cos(w.angle) * d;
    }
    const gain = (FLOW_GAIN_PER_SCALE * 100 * 2) / (1 + 0.35 * 0.12);
    expect(free.vx).toBeCloseTo(px * gain * 0.12, 12);
    expect(free.vy).toBeCloseTo(py * gain * 0.12, 12);
    expect(pinned.vx ?? 0).toBe(0);
    expect(pinned.vy ?? 0).toBe(0);
  });

  describe("against d3's own forces in their places", () => {
    let seed = 99;
    const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const make = () => {
      seed = 99;
      return Array.from({ length: 500 }, (_, i) => node(`n${i}`, 3.2 + rand() * rand() * 30, 0.12 + rand() * 1.9));
    };
    const links = Array.from({ length: 900 }, (_, i) => ({ source: `n${i % 500}`, target: `n${Math.floor(((i * 7919) % 500) * rand())}` })).filter(
      (l) => l.source !== l.target,
    );
    const build = () => {
      const nodes = make();
      nodes.forEach((d, k) => Object.assign(d, { x: Math.cos(k * 2.4) * (12 + k), y: Math.sin(k * 2.4) * (12 + k) }));
      const sim = createSimulation<LayoutNode, L>(SETTINGS);
      sim.nodes(nodes);
      (sim.force("link") as ForceLink<LayoutNode, L>).links(links.map((l) => ({ ...l })));
      applySettings(sim, SETTINGS);
      return sim;
    };
    // same slots in the force order, configured as the settings left ours
    const d3Charge = (sim: Simulation<LayoutNode, L>) => {
      const charge = sim.force("charge") as ForceManyBody<LayoutNode>;
      sim.force("charge", forceManyBody<LayoutNode>().strength(charge.strength()).distanceMin(charge.distanceMin()).distanceMax(charge.distanceMax()));
    };
    const d3Collide = (sim: Simulation<LayoutNode, L>) => {
      const collide = sim.force("collide") as ForceCollide<LayoutNode>;
      sim.force("collide", forceCollide<LayoutNode>(collide.radius()).strength(collide.strength()));
    };

    it("with d3's many-body force the layout moves the same", () => {
      const ours = build();
      const theirs = build();
      d3Charge(theirs);
      ours.tick(60);
      theirs.tick(60);
      const gap = Math.max(...ours.nodes().map((d, i) => Math.hypot(d.x! - theirs.nodes()[i].x!, d.y! - theirs.nodes()[i].y!)));
      expect(gap).toBeLessThanOrEqual(1e-9);
      expect(Math.abs(ours.nodes()[7].x! - Math.cos(7 * 2.4) * 19)).toBeGreaterThan(1);
    });

    // the collision forces meet neighbours in other orders, so the nodes'
    // places part; the layout's crowding and size agree
    it("with d3's collision force too, as few and as shallow overlaps and as wide a layout once cooled", () => {
      const ours = build();
      const theirs = build();
      d3Charge(theirs);
      d3Collide(theirs);
      ours.tick(300);
      theirs.tick(300);
      const radius = (ours.force("collide") as ForceCollide<LayoutNode>).radius();
      const crowding = (nodes: LayoutNode[]) => {
        let count = 0;
        let depth = 0;
        nodes.forEach((a, i) => {
          for (let j = i + 1; j < nodes.length; j++) {
            const r = radius(a, i, nodes) + radius(nodes[j], j, nodes);
            const gap = Math.hypot(a.x! - nodes[j].x!, a.y! - nodes[j].y!);
            if (gap < r) (count++, (depth += r - gap));
          }
        });
        const spread = Math.sqrt(nodes.reduce((s, d) => s + d.x! ** 2 + d.y! ** 2, 0) / nodes.length);
        return { count, depth, spread };
      };
      const a = crowding(ours.nodes());
      const b = crowding(theirs.nodes());
      expect(a.count).toBeLessThanOrEqual(1.05 * b.count);
      expect(a.depth).toBeLessThanOrEqual(1.05 * b.depth);
      expect(Math.abs(a.spread / b.spread - 1)).toBeLessThan(0.01);
    });
  });
});
