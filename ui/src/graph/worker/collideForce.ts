// The collision force over typed arrays. It follows d3-force's forceCollide
// step for step: each iteration builds a quadtree on the nodes' next
// positions (position plus velocity), gives every cell the largest radius
// below it, and pushes apart every pair that overlaps, each pair once (from
// its lower-numbered node), with the jiggle for coincident nodes from the
// simulation's random source. Like d3's, it reads the other node's velocity
// as it stands at that moment, so pushes given earlier in the same pass
// count. The one addition: a cell that holds no node numbered above the one
// being pushed is not walked into, since every pair in it has been handled.
// Most nodes find the leaves their walk would test through a grid
// (collideGrid.ts) instead of walking; the tree's order of the pushes is
// kept. Where it can, the force runs the same steps compiled to WebAssembly
// (kernels/), with the same numbers.
import type { ForceCollide, SimulationNodeDatum } from "d3-force";
import { CollideGrid } from "./collideGrid";
import { FlatQuadtree } from "./flatQuadtree";
import { createKernels, type Kernels } from "./kernels/kernels";
import { readNodes, writeVelocities } from "./nodeBuffers";

// Nodes up to this share of the radii look their neighbours up in a grid;
// the largest few walk the tree, so that their reach does not widen the
// grid's lists for everyone.
const GRID_SHARE = 0.97;
// The grid cell's side, in radii of the largest grid user.
const GRID_SIDE = 2;

type Radius<N> = (node: N, i: number, nodes: N[]) => number;

export interface KernelOptions {
  /** true: the WebAssembly build where the engine has it; false: the TypeScript steps; unset: each force's default */
  kernels?: boolean;
}

export function collideForce<N extends SimulationNodeDatum>(options: KernelOptions = {}): ForceCollide<N> {
  const kernels: Kernels | null = options.kernels === false ? null : createKernels();
  let nodes: N[] = [];
  let random: () => number = Math.random;
  let radius: Radius<N> = () => 1;
  let radii = new Float64Array(0);
  // the largest radius of a node that uses the grid; NaN for none
  let gridReach = NaN;
  let strength = 1;
  let iterations = 1;

  const tree = new FlatQuadtree();
  const grid = new CollideGrid();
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
    gridReach = NaN;
    if (n === 0 || radii.some((r) => !Number.isFinite(r))) return;
    const sorted = Float64Array.from(radii).sort();
    gridReach = sorted[Math.min(n - 1, Math.floor(GRID_SHARE * n))];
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
    const at0 = rank;
    const st = state;
    const ti = 4 * at0[i];
    const ri = r0[i];
    const ri2 = ri * ri;
    const xi = st[ti] + st[ti + 2];
    const yi = st[ti + 1] + st[ti + 3];
    let at = 0;
    while (at < size) {
      const j = links[2 * at];
      if (j >= 0) {
        at++;
        if (j <= i) continue;
        const tj = 4 * at0[j];
        let rj = r0[j];
        let r = ri + rj;
        let dx = xi - st[tj] - st[tj + 2];
        let dy = yi - st[tj + 1] - st[tj + 3];
        let l = dx * dx + dy * dy;
        if (l < r * r) {
          if (dx === 0) (dx = jiggle()), (l += dx * dx);
          if (dy === 0) (dy = jiggle()), (l += dy * dy);
          l = ((r - (l = Math.sqrt(l))) / l) * strength;
          rj *= rj;
          r = rj / (ri2 + rj);
          dx *= l;
          dy *= l;
          st[ti + 2] += dx * r;
          st[ti + 3] += dy * r;
          r = 1 - r;
          st[tj + 2] -= dx * r;
          st[tj + 3] -= dy * r;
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

  // collideFrom's result for node i, reached through the grid. The leaves
  // that the walk would test and find overlapping are gathered without a
  // branch per leaf, then pushed apart in the walk's order: a push changes
  // only the pair's own velocities, so no test sees an earlier one.
  let hits = new Int32Array(64);
  let found = 0;

  // Gathers, from one list, the leaves of points above i that the walk
  // would test. Only the leaves' squares are read here, side by side; the
  // overlap, which reads the other node's scattered state, is tested after,
  // on the few that pass.
  function gather(i: number, xi: number, yi: number, start: number, end: number) {
    const { entryLeaves: leaves, entries, entryPoints } = grid;
    const ri = radii[i];
    if (hits.length < found + end - start) {
      const grown = new Int32Array(2 * (found + end - start));
      grown.set(hits);
      hits = grown;
    }
    const out = hits;
    let count = found;
    for (let k = start; k < end; k++) {
      const j = entryPoints[k];
      if (j <= i) break;
      const e = entries[k];
      const o = 5 * k;
      const reach = ri + leaves[o + 4];
      out[count] = e;
      count += +!(leaves[o] > xi + reach) & +!(leaves[o + 2] < xi - reach) & +!(leaves[o + 1] > yi + reach) & +!(leaves[o + 3] < yi - reach);
    }
    found = count;
  }

  // False, changing nothing, for a node outside the grid.
  function collideInGrid(i: number, xi: number, yi: number): boolean {
    const { starts, columns, offsets, levels, x0, y0 } = grid;
    const r0 = radii;
    const at0 = rank;
    const st = state;
    const ri = r0[i];
    const ri2 = ri * ri;
    const column = grid.columnOf(xi, x0, 0);
    const row = grid.columnOf(yi, y0, 0);
    if (column < 0 || row < 0) return false;
    found = 0;
    for (let level = 0; level < levels; level++) {
      const c = offsets[level] + grid.columnOf(yi, y0, level) * columns[level] + grid.columnOf(xi, x0, level);
      gather(i, xi, yi, starts[c], starts[c + 1]);
    }
    const { points } = grid;
    const out = hits;
    let count = 0;
    for (let h = 0, end = found; h < end; h++) {
      const e = out[h];
      const j = points[e];
      const r = ri + r0[j];
      const tj = 4 * at0[j];
      const dx = xi - st[tj] - st[tj + 2];
      const dy = yi - st[tj + 1] - st[tj + 3];
      out[count] = e;
      count += +(dx * dx + dy * dy < r * r);
    }
    // no early return for a node without overlaps: the code below would then
    // first run after the function was optimised, without feedback, and the
    // optimised code would be thrown away again at every such node
    for (let a = 1; a < count; a++) {
      const e = out[a];
      let b = a - 1;
      for (; b >= 0 && out[b] > e; b--) out[b + 1] = out[b];
      out[b + 1] = e;
    }
    const ti = 4 * at0[i];
    let vxi = st[ti + 2];
    let vyi = st[ti + 3];
    for (let h = 0; h < count; h++) {
      const j = points[out[h]];
      const tj = 4 * at0[j];
      let rj = r0[j];
      let r = ri + rj;
      let dx = xi - st[tj] - st[tj + 2];
      let dy = yi - st[tj + 1] - st[tj + 3];
      let l = dx * dx + dy * dy;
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
      st[tj + 2] -= dx * r;
      st[tj + 3] -= dy * r;
    }
    st[ti + 2] = vxi;
    st[ti + 3] = vyi;
    return true;
  }

  // Positions and velocities side by side, in the tree's order: the nodes a
  // node meets sit near it in the tree, and so near each other here.
  // The next tree adds the points in this order; `ordered` is the number of
  // nodes it was made for.
  let state = new Float64Array(0);
  let rank = new Int32Array(0);
  let order = new Int32Array(0);
  let ordered = -1;
  function orderState(n: number) {
    if (rank.length < n) {
      rank = new Int32Array(n);
      order = new Int32Array(n);
      state = new Float64Array(4 * n);
    }
    tree.pointOrder(n, order, rank);
    ordered = n;
    for (let i = 0; i < n; i++) {
      const o = 4 * rank[i];
      state[o] = xs[i];
      state[o + 1] = ys[i];
      state[o + 2] = vxs[i];
      state[o + 3] = vys[i];
    }
  }

  function forceInKernels(k: Kernels, n: number) {
    const v = k.reserve(n);
    readNodes(nodes, v.xs, v.ys, v.vxs, v.vys);
    v.weights.set(radii.subarray(0, n));
    k.collide(n, iterations, strength, gridReach, GRID_SIDE * gridReach, random);
    const out = k.views();
    writeVelocities(nodes, out.vxs, out.vys);
  }

  const force = (() => {
    const n = nodes.length;
    if (n === 0) return;
    if (kernels) return forceInKernels(kernels, n);
    ensureRoom(n, 0);
    readNodes(nodes, xs, ys, vxs, vys);
    for (let k = 0; k < iterations; k++) {
      for (let i = 0; i < n; i++) {
        px[i] = xs[i] + vxs[i];
        py[i] = ys[i] + vys[i];
      }
      tree.build(px, py, n, ordered === n ? order : null);
      if (tree.size === 0) break;
      ensureRoom(n, tree.size);
      prepare();
      orderState(n);
      const reach = gridReach;
      grid.build(tree, reachTop, reach, GRID_SIDE * reach, n);
      if (grid.levels === 0) for (let i = 0; i < n; i++) collideFrom(i);
      else {
        for (let i = 0; i < n; i++) {
          const t = 4 * rank[i];
          const xi = state[t] + state[t + 2];
          const yi = state[t + 1] + state[t + 3];
          if (!(radii[i] <= reach && collideInGrid(i, xi, yi))) collideFrom(i);
        }
      }
      for (let i = 0; i < n; i++) {
        const t = 4 * rank[i];
        vxs[i] = state[t + 2];
        vys[i] = state[t + 3];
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
