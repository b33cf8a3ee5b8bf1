// The link force with d3-force's forceLink keeping its settings (ids, links,
// distances, strengths) and the pulls computed over typed arrays, in d3's
// order and with d3's arithmetic, so a layout moves as it does with d3's own
// force. Links come either as d3's link objects or, through `ends`, as one
// flat array of node numbers in pairs, which the force reads where it lies:
// a big graph then holds no object per link. One distance or strength for
// all links stays one number; per link the force keeps only the bias by
// node degree (worked out once rather than on every pull, to keep the
// pulls as fast).
import { forceLink, type ForceLink, type SimulationLinkDatum, type SimulationNodeDatum } from "d3-force";
import { readNodes, writeVelocities } from "./nodeBuffers";

export type LinkForce<N extends SimulationNodeDatum, L extends SimulationLinkDatum<N>> = ForceLink<N, L> & {
  // each link as two numbers into the nodes, source and target in turn;
  // the caller checks them, and they replace the link objects
  ends(pairs: Int32Array): LinkForce<N, L>;
};

type PerLink<L> = number | ((link: L, i: number, links: L[]) => number);

export function linkForce<N extends SimulationNodeDatum, L extends SimulationLinkDatum<N>>(): LinkForce<N, L> {
  const settings = forceLink<N, L>();
  let nodes: N[] = [];
  let random: () => number = Math.random;
  // flat ends handed in, or null while the links are settings' objects
  let given: Int32Array | null = null;
  // undefined: d3's defaults (strength by degree, distance 30)
  let strengthSetting: PerLink<L> | undefined;
  let distanceSetting: PerLink<L> | undefined;
  // what the pulls read, taken again from the settings after any change
  let stale = true;
  let pairs: Int32Array = new Int32Array(0);
  let bias = new Float64Array(0);
  let strength = 0;
  let distance = 30;
  let strengths: Float64Array | null = null;
  let distances: Float64Array | null = null;
  let xs = new Float64Array(0);
  let ys = new Float64Array(0);
  let vxs = new Float64Array(0);
  let vys = new Float64Array(0);

  const jiggle = () => (random() - 0.5) * 1e-6;

  function takeSettings() {
    stale = false;
    let objects: L[] | null = null;
    if (given) pairs = given;
    else {
      objects = settings.links();
      pairs = new Int32Array(objects.length * 2);
      objects.forEach((l, i) => {
        pairs[i * 2] = (l.source as N).index as number;
        pairs[i * 2 + 1] = (l.target as N).index as number;
      });
    }
    const m = pairs.length >> 1;
    const degree = new Float64Array(nodes.length);
    for (let k = 0; k < m * 2; k++) degree[pairs[k]]++;
    bias = new Float64Array(m);
    for (let i = 0; i < m; i++) bias[i] = degree[pairs[i * 2]] / (degree[pairs[i * 2]] + degree[pairs[i * 2 + 1]]);
    // per-link settings are called with d3's link records; flat ends get
    // passing ones, made only when such a setting is in use
    const records = () =>
      (objects ??= Array.from({ length: m }, (_, i) => ({ index: i, source: nodes[pairs[i * 2]], target: nodes[pairs[i * 2 + 1]] }) as unknown as L));
    strengths = null;
    distances = null;
    if (typeof strengthSetting === "number") strength = +strengthSetting;
    else {
      strengths = new Float64Array(m);
      if (strengthSetting === undefined) for (let i = 0; i < m; i++) strengths[i] = 1 / Math.min(degree[pairs[i * 2]], degree[pairs[i * 2 + 1]]);
      else {
        const links = records();
        for (let i = 0; i < m; i++) strengths[i] = +strengthSetting(links[i], i, links);
      }
    }
    if (typeof distanceSetting === "number") distance = +distanceSetting;
    else if (distanceSetting === undefined) distance = 30;
    else {
      distances = new Float64Array(m);
      const links = records();
      for (let i = 0; i < m; i++) distances[i] = +distanceSetting(links[i], i, links);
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
    const m = pairs.length >> 1;
    for (let k = 0, rounds = settings.iterations(); k < rounds; k++) {
      for (let i = 0; i < m; i++) {
        const s = pairs[i * 2];
        const t = pairs[i * 2 + 1];
        let x = xs[t] + vxs[t] - xs[s] - vxs[s];
        if (!x) x = jiggle();
        let y = ys[t] + vys[t] - ys[s] - vys[s];
        if (!y) y = jiggle();
        let l = Math.sqrt(x * x + y * y);
        l = ((l - (distances ? distances[i] : distance)) / l) * alpha * (strengths ? strengths[i] : strength);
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
  }) as unknown as LinkForce<N, L>;

  force.initialize = (n: N[], r: () => number) => {
    nodes = n;
    random = r;
    settings.initialize?.(n, r);
    stale = true;
  };
  force.links = ((links?: L[]) => {
    if (links === undefined) return settings.links();
    settings.links(links);
    given = null;
    stale = true;
    return force;
  }) as LinkForce<N, L>["links"];
  force.ends = (ends: Int32Array) => {
    // the objects go, so that only the flat ends stay
    settings.links([]);
    given = ends;
    stale = true;
    return force;
  };
  force.id = ((id?: (node: N, i: number, nodesData: N[]) => string | number) => {
    if (id === undefined) return settings.id();
    settings.id(id);
    return force;
  }) as LinkForce<N, L>["id"];
  force.iterations = ((k?: number) => {
    if (k === undefined) return settings.iterations();
    settings.iterations(k);
    return force;
  }) as LinkForce<N, L>["iterations"];
  force.strength = ((s?: PerLink<L>) => {
    if (s === undefined) return settings.strength();
    settings.strength(s as number);
    strengthSetting = s;
    stale = true;
    return force;
  }) as LinkForce<N, L>["strength"];
  force.distance = ((d?: PerLink<L>) => {
    if (d === undefined) return settings.distance();
    settings.distance(d as number);
    distanceSetting = d;
    stale = true;
    return force;
  }) as LinkForce<N, L>["distance"];
  return force;
}
