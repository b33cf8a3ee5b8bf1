// The collision force over typed arrays. Each pair is pushed apart as
// d3-force's forceCollide pushes it: every iteration predicts the nodes'
// next positions (position plus velocity), and each node in turn, by
// number, pushes apart every node numbered above it that overlaps it,
// reading that node's velocity as it stands at that moment (so pushes given
// earlier in the same pass count), with the jiggle for coincident nodes from
// the simulation's random source and the same strength and weighting by
// squared radius.
//
// The neighbours are found through a uniform grid (collisionCells.ts) built
// in linear time on the predicted positions at the start of the pass,
// instead of d3's quadtree: a node reads the grid cells within its radius
// and the widest node's of its predicted position. So a node meets its
// neighbours in the grid's order, not the tree's, which changes the order
// in which its pushes are added up, and which coincident pair draws which
// jiggle. Both structures are filed before the pass's pushes move the
// nodes; where those pushes carry nodes far (a dense crowd), d3's tight
// leaves and the grid's wider cells let different pairs slip, and the
// layouts part, with as few and as shallow overlaps (the tests hold both to
// that). Nodes at exactly the same place are pushed apart too, where d3's
// tree passes over all but one of them. Asked to, the force runs the same
// steps compiled to WebAssembly (kernels/), with the same numbers; not by
// default, since in the page's engine that build takes longer over this
// grid (1.3 to 1.45 times these steps' time in three runs of bench/ui,
// 1.2 in the layout worker), though 0.7 to 0.9 of it in Node.
import type { ForceCollide, SimulationNodeDatum } from "d3-force";
import { CollisionCells } from "./collisionCells";
import { createKernels, type Kernels } from "./kernels/kernels";
import { readNodes, writeVelocities } from "./nodeBuffers";

// The grid cell's side, in radii of the widest node.
const CELL_SIDE = 1;

type Radius<N> = (node: N, i: number, nodes: N[]) => number;

export interface KernelOptions {
  /** true: the WebAssembly build where the engine has it; false: the TypeScript steps; unset: each force's default */
  kernels?: boolean;
}

export function collideForce<N extends SimulationNodeDatum>(options: KernelOptions = {}): ForceCollide<N> {
  const kernels: Kernels | null = options.kernels === true ? createKernels() : null;
  let nodes: N[] = [];
  let random: () => number = Math.random;
  let radius: Radius<N> = () => 1;
  let radii = new Float64Array(0);
  // the largest size of a finite radius; a node with a radius that is not
  // finite overlaps no other (d3's tests on it fail) and is left out
  let reach = 0;
  let strength = 1;
  let iterations = 1;

  const cells = new CollisionCells();
  let xs = new Float64Array(0);
  let ys = new Float64Array(0);
  let vxs = new Float64Array(0);
  let vys = new Float64Array(0);
  let px = new Float64Array(0);
  let py = new Float64Array(0);
  // in the grid's order: positions and velocities side by side, and radii
  let state = new Float64Array(0);
  let placed = new Float64Array(0);

  const jiggle = () => (random() - 0.5) * 1e-6;

  function initialize() {
    const n = nodes.length;
    radii = new Float64Array(n);
    for (let i = 0; i < n; i++) radii[nodes[i].index ?? i] = +radius(nodes[i], i, nodes);
    reach = 0;
    for (let i = 0; i < n; i++) if (Math.abs(radii[i]) > reach && Math.abs(radii[i]) < Infinity) reach = Math.abs(radii[i]);
  }

  function ensureRoom(n: number) {
    if (xs.length >= n) return;
    xs = new Float64Array(n);
    ys = new Float64Array(n);
    vxs = new Float64Array(n);
    vys = new Float64Array(n);
    px = new Float64Array(n);
    py = new Float64Array(n);
    state = new Float64Array(4 * n);
    placed = new Float64Array(n);
  }

  // Node i's pushes on every node numbered above it that overlaps it: those
  // filed in the grid cells within its radius and the widest one's of its
  // predicted position.
  function collideNode(i: number) {
    const { starts, order, columns } = cells;
    const st = state;
    const rs = placed;
    const t = 4 * cells.rank[i];
    const ri = radii[i];
    const ri2 = ri * ri;
    const xi = st[t] + st[t + 2];
    const yi = st[t + 1] + st[t + 3];
    const q = Math.abs(ri) + reach;
    const c0 = cells.column(xi - q);
    const c1 = cells.column(xi + q);
    const r1 = cells.row(yi + q);
    let vxi = st[t + 2];
    let vyi = st[t + 3];
    for (let row = cells.row(yi - q); row <= r1; row++) {
      for (let c = row * columns + c0, last = row * columns + c1; c <= last; c++) {
        // a cell's nodes run in rising number: read down to the first not above i
        for (let s = starts[c + 1] - 1, first = starts[c]; s >= first; s--) {
          const j = order[s];
          if (j <= i) break;
          const o = 4 * s;
          let rj = rs[s];
          let r = ri + rj;
          let dx = xi - st[o] - st[o + 2];
          let dy = yi - st[o + 1] - st[o + 3];
          let l = dx * dx + dy * dy;
          if (l < r * r) {
            if (dx === 0) (dx = jiggle()), (l += dx * dx);
            if (dy === 0) (dy = jiggle()), (l += dy * dy);
            l = ((r - (l = Math.sqrt(l))) / l) * strength;
            rj *= rj;
            r = rj / (ri2 + rj);
            dx *= l;
            dy *= l;
            vxi += dx * r;
            vyi += dy * r;
            r = 1 - r;
            st[o + 2] -= dx * r;
            st[o + 3] -= dy * r;
          }
        }
      }
    }
    st[t + 2] = vxi;
    st[t + 3] = vyi;
  }

  function forceInKernels(k: Kernels, n: number) {
    const v = k.reserve(n);
    readNodes(nodes, v.xs, v.ys, v.vxs, v.vys);
    v.weights.set(radii.subarray(0, n));
    k.collide(n, iterations, strength, reach, CELL_SIDE * reach, random);
    const out = k.views();
    writeVelocities(nodes, out.vxs, out.vys);
  }

  const force = (() => {
    const n = nodes.length;
    // with no radius above 0 no two nodes overlap
    if (n === 0 || !(reach > 0)) return;
    if (kernels) return forceInKernels(kernels, n);
    ensureRoom(n);
    readNodes(nodes, xs, ys, vxs, vys);
    for (let k = 0; k < iterations; k++) {
      for (let i = 0; i < n; i++) {
        const finite = Math.abs(radii[i]) < Infinity;
        px[i] = finite ? xs[i] + vxs[i] : NaN;
        py[i] = finite ? ys[i] + vys[i] : NaN;
      }
      cells.build(px, py, n, CELL_SIDE * reach);
      if (cells.count === 0) break;
      const { rank } = cells;
      for (let i = 0; i < n; i++) {
        const at = rank[i];
        if (at < 0) continue;
        const o = 4 * at;
        state[o] = xs[i];
        state[o + 1] = ys[i];
        state[o + 2] = vxs[i];
        state[o + 3] = vys[i];
        placed[at] = radii[i];
      }
      for (let i = 0; i < n; i++) if (rank[i] >= 0) collideNode(i);
      for (let i = 0; i < n; i++) {
        const at = rank[i];
        if (at < 0) continue;
        vxs[i] = state[4 * at + 2];
        vys[i] = state[4 * at + 3];
      }
    }
    writeVelocities(nodes, vxs, vys);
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
