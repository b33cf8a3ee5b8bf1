// The link force with d3-force's forceLink keeping its settings (ids, links,
// distances, strengths, the bias by node degree) and the pulls computed over
// typed arrays, in d3's order and with d3's arithmetic, so a layout moves as
// it does with d3's own force.
import { forceLink, type ForceLink, type SimulationLinkDatum, type SimulationNodeDatum } from "d3-force";
import { readNodes, writeVelocities } from "./nodeBuffers";

export function linkForce<N extends SimulationNodeDatum, L extends SimulationLinkDatum<N>>(): ForceLink<N, L> {
  const settings = forceLink<N, L>();
  let nodes: N[] = [];
  let random: () => number = Math.random;
  // what the pulls read, taken again from the settings after any change
  let stale = true;
  let sources = new Int32Array(0);
  let targets = new Int32Array(0);
  let bias = new Float64Array(0);
  let strengths = new Float64Array(0);
  let distances = new Float64Array(0);
  let xs = new Float64Array(0);
  let ys = new Float64Array(0);
  let vxs = new Float64Array(0);
  let vys = new Float64Array(0);

  const jiggle = () => (random() - 0.5) * 1e-6;

  function takeSettings() {
    stale = false;
    const links = settings.links();
    const m = links.length;
    sources = new Int32Array(m);
    targets = new Int32Array(m);
    bias = new Float64Array(m);
    strengths = new Float64Array(m);
    distances = new Float64Array(m);
    const count = new Float64Array(nodes.length);
    const strength = settings.strength();
    const distance = settings.distance();
    for (let i = 0; i < m; i++) {
      const s = (links[i].source as N).index as number;
      const t = (links[i].target as N).index as number;
      sources[i] = s;
      targets[i] = t;
      count[s]++;
      count[t]++;
    }
    for (let i = 0; i < m; i++) {
      const s = sources[i];
      bias[i] = count[s] / (count[s] + count[targets[i]]);
      strengths[i] = +strength(links[i], i, links);
      distances[i] = +distance(links[i], i, links);
    }
  }

  const force = ((alpha: number) => {
    if (!nodes.length) return;
    if (stale) takeSettings();
    const n = nodes.length;
    if (xs.length < n) {
      xs = new Float64Array(n);
      ys = new Float64Array(n);
      vxs = new Float64Array(n);
      vys = new Float64Array(n);
    }
    readNodes(nodes, xs, ys, vxs, vys);
    const m = sources.length;
    for (let k = 0, rounds = settings.iterations(); k < rounds; k++) {
      for (let i = 0; i < m; i++) {
        const s = sources[i];
        const t = targets[i];
        let x = xs[t] + vxs[t] - xs[s] - vxs[s];
        if (!x) x = jiggle();
        let y = ys[t] + vys[t] - ys[s] - vys[s];
        if (!y) y = jiggle();
        let l = Math.sqrt(x * x + y * y);
        l = ((l - distances[i]) / l) * alpha * strengths[i];
        x *= l;
        y *= l;
        let b = bias[i];
        vxs[t] -= x * b;
        vys[t] -= y * b;
        b = 1 - b;
        vxs[s] += x * b;
        vys[s] += y * b;
      }
    }
    writeVelocities(nodes, vxs, vys);
  }) as unknown as ForceLink<N, L>;

  force.initialize = (n: N[], r: () => number) => {
    nodes = n;
    random = r;
    settings.initialize?.(n, r);
    stale = true;
  };
  force.links = ((links?: L[]) => {
    if (links === undefined) return settings.links();
    settings.links(links);
    stale = true;
    return force;
  }) as ForceLink<N, L>["links"];
  force.id = ((id?: (node: N, i: number, nodesData: N[]) => string | number) => {
    if (id === undefined) return settings.id();
    settings.id(id);
    return force;
  }) as ForceLink<N, L>["id"];
  force.iterations = ((k?: number) => {
    if (k === undefined) return settings.iterations();
    settings.iterations(k);
    return force;
  }) as ForceLink<N, L>["iterations"];
  force.strength = ((s?: number | ((link: L, i: number, links: L[]) => number)) => {
    if (s === undefined) return settings.strength();
    settings.strength(s as number);
    stale = true;
    return force;
  }) as ForceLink<N, L>["strength"];
  force.distance = ((d?: number | ((link: L, i: number, links: L[]) => number)) => {
    if (d === undefined) return settings.distance();
    settings.distance(d as number);
    stale = true;
    return force;
  }) as ForceLink<N, L>["distance"];
  return force;
}
