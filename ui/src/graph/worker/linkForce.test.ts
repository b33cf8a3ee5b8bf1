import { forceLink, forceSimulation, type SimulationLinkDatum, type SimulationNodeDatum } from "d3-force";
import { describe, expect, it } from "vitest";
import { linkForce } from "./linkForce";

interface N extends SimulationNodeDatum {
  id: string;
}
type L = SimulationLinkDatum<N> & { w?: number };

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

function graph(count: number, links: number, seed = 3) {
  const rand = seeded(seed);
  const nodes: N[] = Array.from({ length: count }, (_, i) => ({ id: `n${i}`, x: (rand() - 0.5) * 400, y: (rand() - 0.5) * 400, vx: rand() - 0.5, vy: 0 }));
  const edges: L[] = Array.from({ length: links }, () => ({ source: `n${Math.floor(rand() ** 2 * count)}`, target: `n${Math.floor(rand() * count)}`, w: rand() }));
  return { nodes, edges };
}

type PerLink = number | ((l: L, i: number) => number);
type Setup = { distance?: PerLink; strength?: PerLink; iterations?: number };

function twins(nodes: N[], edges: L[], setup: Setup) {
  const configure = <F extends ReturnType<typeof forceLink<N, L>>>(f: F) => {
    f.id((d) => d.id);
    if (setup.distance !== undefined) f.distance(setup.distance as number);
    if (setup.strength !== undefined) f.strength(setup.strength as number);
    if (setup.iterations !== undefined) f.iterations(setup.iterations);
    return f;
  };
  const theirs = nodes.map((d) => ({ ...d }));
  const ours = nodes.map((d) => ({ ...d }));
  const d3 = forceSimulation(theirs).stop().force("link", configure(forceLink<N, L>(edges.map((l) => ({ ...l })))));
  const ourLinks = configure(linkForce<N, L>());
  const sim = forceSimulation(ours).stop().force("link", ourLinks);
  ourLinks.links(edges.map((l) => ({ ...l })));
  // the same links as flat node numbers
  const flat = nodes.map((d) => ({ ...d }));
  const flatLinks = configure(linkForce<N, L>());
  const flatSim = forceSimulation(flat).stop().force("link", flatLinks);
  flatLinks.ends(flatEnds(nodes, edges));
  return { theirs, ours, d3, sim, ourLinks, flat, flatSim, flatLinks };
}

function flatEnds(nodes: N[], edges: L[]) {
  const at = new Map(nodes.map((d, i) => [d.id, i]));
  return Int32Array.from(edges.flatMap((l) => [at.get(l.source as string)!, at.get(l.target as string)!]));
}

const identical = (a: N[], b: N[]) => a.every((d, i) => Object.is(d.x, b[i].x) && Object.is(d.y, b[i].y) && Object.is(d.vx, b[i].vx) && Object.is(d.vy, b[i].vy));

describe("link force against d3's", () => {
  it.each<[string, Setup]>([
    ["the default distance and strength by degree", {}],
    ["the layout's constant distance and strength", { distance: 337, strength: 0.44 }],
    // flat links carry nothing but their ends, so these go by the link's number
    ["distances and strengths per link", { distance: (_, i) => 20 + 9 * (i % 11), strength: (l, i) => ((l.index! * 7) % 10) / 10 + i / 1e4 }],
    ["three iterations", { distance: 40, iterations: 3 }],
  ])("%s: the same layout after one tick and after forty, links as objects or flat", (_, setup) => {
    const { nodes, edges } = graph(300, 700);
    // a self link and a link between nodes on the same spot
    edges.push({ source: "n5", target: "n5" }, { source: "n7", target: "n8" });
    Object.assign(nodes[8], { x: nodes[7].x, y: nodes[7].y, vx: nodes[7].vx, vy: nodes[7].vy });
    const t = twins(nodes, edges, setup);
    t.d3.tick(1);
    t.sim.tick(1);
    t.flatSim.tick(1);
    expect(t.ours[0].vx).not.toBe(nodes[0].vx);
    expect(identical(t.theirs, t.ours)).toBe(true);
    expect(identical(t.theirs, t.flat)).toBe(true);
    t.d3.tick(39);
    t.sim.tick(39);
    t.flatSim.tick(39);
    expect(identical(t.theirs, t.ours)).toBe(true);
    expect(identical(t.theirs, t.flat)).toBe(true);
  });

  it.each([1, 2, 3, 4, 5, 6])("random graph %i given flat: d3's layout bit for bit after 120 ticks", (seed) => {
    const rand = seeded(seed * 7919);
    const { nodes, edges } = graph(20 + Math.floor(rand() * 400), Math.floor(rand() * 1500), seed);
    const t = twins(nodes, edges, { distance: 10 + rand() * 300, strength: rand() });
    t.d3.tick(120);
    t.flatSim.tick(120);
    expect(identical(t.theirs, t.flat)).toBe(true);
  });

  it("follows new links, new settings and new nodes between ticks", () => {
    const { nodes, edges } = graph(120, 200, 9);
    const t = twins(nodes, edges, { distance: 30 });
    t.d3.tick(3);
    t.sim.tick(3);
    (t.d3.force("link") as ReturnType<typeof forceLink<N, L>>).strength(0.8);
    t.ourLinks.strength(0.8);
    t.flatSim.tick(3);
    t.flatLinks.strength(0.8);
    t.d3.tick(2);
    t.sim.tick(2);
    t.flatSim.tick(2);
    expect(identical(t.theirs, t.ours)).toBe(true);
    expect(identical(t.theirs, t.flat)).toBe(true);
    // flat ends in place of the objects, and objects again in place of flat ends
    const again = graph(120, 90, 11).edges;
    (t.d3.force("link") as ReturnType<typeof forceLink<N, L>>).links(again.map((l) => ({ ...l })));
    t.ourLinks.ends(flatEnds(t.ours, again));
    t.flatLinks.links(again.map((l) => ({ ...l })));
    t.d3.tick(4);
    t.sim.tick(4);
    t.flatSim.tick(4);
    expect(identical(t.theirs, t.ours)).toBe(true);
    expect(identical(t.theirs, t.flat)).toBe(true);
    expect(t.ourLinks.links()).toEqual([]);
    const more = graph(120, 150, 10).edges;
    (t.d3.force("link") as ReturnType<typeof forceLink<N, L>>).links(more.map((l) => ({ ...l }))).strength(0.3);
    t.ourLinks.links(more.map((l) => ({ ...l }))).strength(0.3);
    t.d3.tick(5);
    t.sim.tick(5);
    expect(identical(t.theirs, t.ours)).toBe(true);
    const grown = [...t.theirs, { id: "extra", x: 1, y: 2 }];
    t.d3.nodes(grown);
    t.sim.nodes([...t.ours, { id: "extra", x: 1, y: 2 }]);
    t.d3.tick(5);
    t.sim.tick(5);
    expect(identical(t.d3.nodes(), t.sim.nodes())).toBe(true);
    expect(t.ourLinks.distance()(more[0], 0, more)).toBe(30);
    expect(typeof t.ourLinks.links()[0].source).toBe("object");
  });
});
