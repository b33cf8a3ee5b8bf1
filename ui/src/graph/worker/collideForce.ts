// The collision force over typed arrays. It follows d3-force's forceCollide
// step for step: each iteration builds a quadtree on the nodes' next
// positions (position plus velocity), gives every cell the largest radius
// below it, and pushes apart every pair that overlaps, each pair once (from
// its lower-numbered node), with the jiggle for coincident nodes from the
// simulation's random source. Like d3's, it reads the other node's velocity
// as it stands at that moment, so pushes given earlier in the same pass
// count. The one addition: a cell that holds no node numbered above the one
// being pushed is not walked into, since every pair in it has been handled.
import type { ForceCollide, SimulationNodeDatum } from "d3-force";
import { FlatQuadtree } from "./flatQuadtree";

type Radius<N> = (node: N, i: number, nodes: N[]) => number;

export function collideForce<N extends SimulationNodeDatum>(): ForceCollide<N> {
  let nodes: N[] = [];
  let random: () => number = Math.random;
  let radius: Radius<N> = () => 1;
  let radii = new Float64Array(0);
  let strength = 1;
  let iterations = 1;

  const tree = new FlatQuadtree();
  let xs = new Float64Array(0);
  let ys = new Float64Array(0);
  let vxs = new Float64Array(0);
  let vys = new Float64Array(0);
  let px = new Float64Array(0);
  let py = new Float64Array(0);
  // per place, side by side: the largest radius below it and the highest
  // node number it holds
  let reachTop = new Float64Array(0);

  const jiggle = () => (random() - 0.5) * 1e-6;

  function initialize() {
    const n = nodes.length;
    radii = new Float64Array(n);
    for (let i = 0; i < n; i++) radii[nodes[i].index ?? i] = +radius(nodes[i], i, nodes);
  }

  function ensureRoom(n: number, places: number) {
    if (xs.length < n) {
      xs = new Float64Array(n);
      ys = new Float64Array(n);
      vxs = new Float64Array(n);
      vys = new Float64Array(n);
      px = new Float64Array(n);
      py = new Float64Array(n);
    }
    if (reachTop.length < 2 * places) reachTop = new Float64Array(2 * Math.max(places, reachTop.length));
  }

  // Children before parents. A leaf counts with its first point only, as in
  // d3, whose collision step looks at no other point of a coincident chain.
  function prepare() {
    const { size, links } = tree;
    const rt = reachTop;
    for (let at = size - 1; at >= 0; at--) {
      const h = links[2 * at];
      if (h >= 0) {
        rt[2 * at] = radii[h];
        rt[2 * at + 1] = h;
        continue;
      }
      let r = 0;
      let t = -1;
      for (let c = at + 1, end = links[2 * at + 1]; c < end; c = links[2 * c + 1]) {
        if (rt[2 * c] > r) r = rt[2 * c];
        if (rt[2 * c + 1] > t) t = rt[2 * c + 1];
      }
      rt[2 * at] = r;
      rt[2 * at + 1] = t;
    }
  }

  function collideFrom(i: number) {
    const { size, links, boxes } = tree;
    const rt = reachTop;
    const r0 = radii;
    const x = xs;
    const y = ys;
    const vx = vxs;
    const vy = vys;
    const ri = r0[i];
    const ri2 = ri * ri;
    const xi = x[i] + vx[i];
    const yi = y[i] + vy[i];
    let at = 0;
    while (at < size) {
      const j = links[2 * at];
      if (j >= 0) {
        at++;
        if (j <= i) continue;
        let rj = r0[j];
        let r = ri + rj;
        let dx = xi - x[j] - vx[j];
        let dy = yi - y[j] - vy[j];
        let l = dx * dx + dy * dy;
        if (l < r * r) {
          if (dx === 0) (dx = jiggle()), (l += dx * dx);
          if (dy === 0) (dy = jiggle()), (l += dy * dy);
          l = ((r - (l = Math.sqrt(l))) / l) * strength;
          rj *= rj;
          r = rj / (ri2 + rj);
          dx *= l;
          dy *= l;
          vx[i] += dx * r;
          vy[i] += dy * r;
          r = 1 - r;
          vx[j] -= dx * r;
          vy[j] -= dy * r;
        }
        continue;
      }
      const r = ri + rt[2 * at];
      const b = 4 * at;
      if (rt[2 * at + 1] <= i || boxes[b] > xi + r || boxes[b + 2] < xi - r || boxes[b + 1] > yi + r || boxes[b + 3] < yi - r) {
        at = links[2 * at + 1];
      } else at++;
    }
  }

  const force = (() => {
    const n = nodes.length;
    if (n === 0) return;
    ensureRoom(n, 0);
    for (let i = 0; i < n; i++) {
      const d = nodes[i];
      xs[i] = d.x as number;
      ys[i] = d.y as number;
      vxs[i] = d.vx as number;
      vys[i] = d.vy as number;
    }
    for (let k = 0; k < iterations; k++) {
      for (let i = 0; i < n; i++) {
        px[i] = xs[i] + vxs[i];
        py[i] = ys[i] + vys[i];
      }
      tree.build(px, py, n);
      if (tree.size === 0) break;
      ensureRoom(n, tree.size);
      prepare();
      for (let i = 0; i < n; i++) collideFrom(i);
    }
    for (let i = 0; i < n; i++) {
      const d = nodes[i];
      d.vx = vxs[i];
      d.vy = vys[i];
    }
  }) as unknown as ForceCollide<N>;

  force.initialize = (n: N[], r: () => number) => {
    nodes = n;
    random = r;
    initialize();
  };
  force.radius = ((r?: number | Radius<N>) => {
    if (r === undefined) return radius;
    radius = typeof r === "function" ? r : () => r;
    initialize();
    return force;
  }) as ForceCollide<N>["radius"];
  force.strength = ((s?: number) => {
    if (s === undefined) return strength;
    strength = +s;
    return force;
  }) as ForceCollide<N>["strength"];
  force.iterations = ((k?: number) => {
    if (k === undefined) return iterations;
    iterations = +k;
    return force;
  }) as ForceCollide<N>["iterations"];
  return force;
}
