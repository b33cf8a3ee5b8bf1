// The many-body (charge) force over typed arrays: Barnes–Hut on a quadtree
// built once per tick, walked without recursion or closures per node. It
// follows d3-force's forceManyBody step for step (approximation test,
// distance limits, coincident-node jiggle from the simulation's random
// source, the order of every sum), so a layout moves as it does with d3's.
// The one addition: a cell whose box lies wholly beyond distanceMax is not
// walked into, since nothing below it could act. Asked to, the force runs
// the same steps compiled to WebAssembly (kernels/), with the same numbers;
// not by default, since in the page's engine that build's walk was no
// faster (0.90 to 1.37 of these steps' time over four runs of bench/ui),
// though it takes about 0.6 of it in Node.
import type { ForceManyBody, SimulationNodeDatum } from "d3-force";
import type { KernelOptions } from "./collideForce";
import { FlatQuadtree } from "./flatQuadtree";
import { createKernels, type Kernels } from "./kernels/kernels";
import { readNodes, writeVelocities } from "./nodeBuffers";

type Strength<N> = (d: N, i: number, data: N[]) => number;

// Keeps rounding in a cell's centre of charge from ever letting a cut-off
// cell count.
const FAR_MARGIN = 1 + 1e-9;

export function manyBodyForce<N extends SimulationNodeDatum>(options: KernelOptions = {}): ForceManyBody<N> {
  const kernels: Kernels | null = options.kernels === true ? createKernels() : null;
  let nodes: N[] = [];
  let random: () => number = Math.random;
  let strength: Strength<N> = () => -30;
  let strengths = new Float64Array(0);
  let distanceMin2 = 1;
  let distanceMax2 = Infinity;
  let theta2 = 0.81;

  const tree = new FlatQuadtree();
  let xs = new Float64Array(0);
  let ys = new Float64Array(0);
  let vxs = new Float64Array(0);
  let vys = new Float64Array(0);
  let pending = new Uint8Array(0);
  // the points in the last tree's order, which the next tree adds them in;
  // `ordered` is the number of nodes it was made for, −1 when some node was
  // left out of the tree
  let order = new Int32Array(0);
  let ordered = -1;
  // per place, side by side: summed strength, centre of charge x and y, and
  // the squared width over theta², which the squared distance is held against
  let bodies = new Float64Array(0);

  const jiggle = () => (random() - 0.5) * 1e-6;

  function initialize() {
    const n = nodes.length;
    strengths = new Float64Array(n);
    for (let i = 0; i < n; i++) strengths[nodes[i].index ?? i] = +strength(nodes[i], i, nodes);
  }

  function ensureRoom(n: number, places: number) {
    if (xs.length < n) {
      xs = new Float64Array(n);
      ys = new Float64Array(n);
      vxs = new Float64Array(n);
      vys = new Float64Array(n);
      pending = new Uint8Array(n);
      order = new Int32Array(n);
    }
    if (bodies.length < 4 * places) bodies = new Float64Array(4 * Math.max(places, bodies.length / 2));
  }

  // Children before parents, each cell's quadrants in order, as d3 sums them.
  function accumulate() {
    const { size, links, boxes, next } = tree;
    const body = bodies;
    for (let at = size - 1; at >= 0; at--) {
      const w = boxes[4 * at + 2] - boxes[4 * at];
      const o = 4 * at;
      body[o + 3] = (w * w) / theta2;
      const h = links[2 * at];
      if (h >= 0) {
        let s = 0;
        for (let p = h; p >= 0; p = next[p]) s += strengths[p];
        body[o] = s;
        body[o + 1] = xs[h];
        body[o + 2] = ys[h];
        continue;
      }
      let s = 0;
      let weight = 0;
      let x = 0;
      let y = 0;
      for (let c = at + 1, end = links[2 * at + 1]; c < end; c = links[2 * c + 1]) {
        const v = body[4 * c];
        const a = Math.abs(v);
        if (a) {
          s += v;
          weight += a;
          x += a * body[4 * c + 1];
          y += a * body[4 * c + 2];
        }
      }
      body[o] = s;
      body[o + 1] = x / weight;
      body[o + 2] = y / weight;
    }
  }

  // Returns false, changing nothing, when `probe` is set and the node would
  // need a jiggle: those nodes are taken again in node order, so the random
  // source is drawn in the order d3 draws it.
  function applyTo(i: number, alpha: number, probe: boolean): boolean {
    const { size, links, boxes, next } = tree;
    const body = bodies;
    const min2 = distanceMin2;
    const max2 = distanceMax2;
    const cutoff = max2 < Infinity;
    const far2 = max2 * FAR_MARGIN;
    const xi = xs[i];
    const yi = ys[i];
    let vx = vxs[i];
    let vy = vys[i];
    let at = 0;
    while (at < size) {
      const o = 4 * at;
      const v = body[o];
      if (!v) {
        at = links[2 * at + 1];
        continue;
      }
      let x = body[o + 1] - xi;
      let y = body[o + 2] - yi;
      let l = x * x + y * y;

      // far enough to count as one body
      if (body[o + 3] < l) {
        if (l < max2) {
          if (probe && (x === 0 || y === 0)) return false;
          if (x === 0) (x = jiggle()), (l += x * x);
          if (y === 0) (y = jiggle()), (l += y * y);
          // worked out every time: code that runs only now and then leaves
          // the optimised walk without feedback, and it falls back to the
          // interpreter for good
          const near = Math.sqrt(min2 * l);
          if (l < min2) l = near;
          vx += (x * v * alpha) / l;
          vy += (y * v * alpha) / l;
        }
        at = links[2 * at + 1];
        continue;
      }
      const h = links[2 * at];
      if (h < 0) {
        // a cell opened nearer than distanceMax holds nothing beyond it
        if (cutoff && body[o + 3] >= max2) {
          const x0 = boxes[o];
          const y0 = boxes[o + 1];
          const x1 = boxes[o + 2];
          const y1 = boxes[o + 3];
          const dx = xi < x0 ? x0 - xi : xi > x1 ? xi - x1 : 0;
          const dy = yi < y0 ? y0 - yi : yi > y1 ? yi - y1 : 0;
          at = dx * dx + dy * dy > far2 ? links[2 * at + 1] : at + 1;
        } else at++;
        continue;
      }
      at++;
      if (l >= max2) continue;

      // a leaf near enough to take point by point
      if (h !== i || next[h] >= 0) {
        if (probe && (x === 0 || y === 0)) return false;
        if (x === 0) (x = jiggle()), (l += x * x);
        if (y === 0) (y = jiggle()), (l += y * y);
        const near = Math.sqrt(min2 * l);
        if (l < min2) l = near;
      }
      for (let p = h; p >= 0; p = next[p]) {
        if (p === i) continue;
        const k = (strengths[p] * alpha) / l;
        vx += x * k;
        vy += y * k;
      }
    }
    vxs[i] = vx;
    vys[i] = vy;
    return true;
  }

  // Each node's push depends on nothing but the tree, so nodes are taken in
  // the tree's order, where neighbours walk alike and the walk runs faster;
  // the few that need a jiggle, and points left out of the tree, follow in
  // node order. The tree's order is kept for the next tree.
  function applyAll(n: number, alpha: number) {
    const { size, links, next } = tree;
    pending.fill(1, 0, n);
    let t = 0;
    for (let at = 0; at < size; at++) {
      const h = links[2 * at];
      if (h < 0) continue;
      for (let p = h; p >= 0; p = next[p]) {
        order[t++] = p;
        if (applyTo(p, alpha, true)) pending[p] = 0;
      }
    }
    ordered = t === n ? n : -1;
    for (let i = 0; i < n; i++) if (pending[i]) applyTo(i, alpha, false);
  }

  function forceInKernels(k: Kernels, n: number, alpha: number) {
    const v = k.reserve(n);
    readNodes(nodes, v.xs, v.ys, v.vxs, v.vys);
    v.weights.set(strengths.subarray(0, n));
    k.manyBody(n, alpha, distanceMin2, distanceMax2, theta2, random);
    const out = k.views();
    writeVelocities(nodes, out.vxs, out.vys);
  }

  const force = ((alpha: number) => {
    const n = nodes.length;
    if (n === 0) return;
    if (kernels) return forceInKernels(kernels, n, alpha);
    ensureRoom(n, 0);
    readNodes(nodes, xs, ys, vxs, vys);
    tree.build(xs, ys, n, ordered === n ? order : null);
    ordered = -1;
    if (tree.size === 0) return;
    ensureRoom(n, tree.size);
    accumulate();
    applyAll(n, alpha);
    writeVelocities(nodes, vxs, vys);
  }) as unknown as ForceManyBody<N>;

  force.initialize = (n: N[], r: () => number) => {
    nodes = n;
    random = r;
    initialize();
  };
  force.strength = ((s?: number | Strength<N>) => {
    if (s === undefined) return strength;
    strength = typeof s === "function" ? s : () => s;
    initialize();
    return force;
  }) as ForceManyBody<N>["strength"];
  force.distanceMin = ((d?: number) => {
    if (d === undefined) return Math.sqrt(distanceMin2);
    distanceMin2 = d * d;
    return force;
  }) as ForceManyBody<N>["distanceMin"];
  force.distanceMax = ((d?: number) => {
    if (d === undefined) return Math.sqrt(distanceMax2);
    distanceMax2 = d * d;
    return force;
  }) as ForceManyBody<N>["distanceMax"];
  force.theta = ((t?: number) => {
    if (t === undefined) return Math.sqrt(theta2);
    theta2 = t * t;
    return force;
  }) as ForceManyBody<N>["theta"];
  return force;
}
