// The many-body (charge) force over typed arrays: Barnes–Hut on a quadtree
// built once per tick, walked without recursion or closures per node. It
// follows d3-force's forceManyBody step for step (approximation test,
// distance limits, coincident-node jiggle from the simulation's random
// source, the order of every sum), so a layout moves as it does with d3's.
// The one addition: a cell whose box lies wholly beyond distanceMax is not
// walked into, since nothing below it could act.
//
// Each node's push depends on nothing but the tree, so the walks of a tick
// may be shared out: `prepare` hands ranges of the tree's order to helper
// workers (manyBodyHelper.ts), which build the same tree from the same
// numbers and walk it alike; the tick that follows takes their pushes and
// walks only the rest itself.
import type { ForceManyBody, SimulationNodeDatum } from "d3-force";
import { FlatQuadtree } from "./flatQuadtree";
import { readNodes, writeVelocities } from "./nodeBuffers";

type Strength<N> = (d: N, i: number, data: N[]) => number;

// Keeps rounding in a cell's centre of charge from ever letting a cut-off
// cell count.
const FAR_MARGIN = 1 + 1e-9;

// The tree of one tick and the walks over it, shared by the force and its
// helper workers: the same numbers in give the same pushes out.
export class ManyBodyWalk {
  tree = new FlatQuadtree();
  xs = new Float64Array(0);
  ys = new Float64Array(0);
  vxs = new Float64Array(0);
  vys = new Float64Array(0);
  strengths: Float64Array = new Float64Array(0);
  distanceMin2 = 1;
  distanceMax2 = Infinity;
  theta2 = 0.81;
  random: () => number = Math.random;
  /** the points in the tree's order (then those left out of it); `treeCount` of them are in the tree */
  order = new Int32Array(0);
  treeCount = 0;
  // whether `order` holds the last tree's order for `n` nodes, which the
  // next tree adds them in
  private ordered = -1;
  // per place, side by side: summed strength, centre of charge x and y, and
  // the squared width over theta², which the squared distance is held against
  private bodies = new Float64Array(0);

  private jiggle = () => (this.random() - 0.5) * 1e-6;

  ensureRoom(n: number): void {
    if (this.xs.length < n) {
      this.xs = new Float64Array(n);
      this.ys = new Float64Array(n);
      this.vxs = new Float64Array(n);
      this.vys = new Float64Array(n);
      const order = new Int32Array(n);
      this.order = order;
      this.ordered = -1;
    }
  }

  /** Builds the tree on xs and ys and sums its cells; false when no point is in it. */
  build(n: number): boolean {
    const tree = this.tree;
    tree.build(this.xs, this.ys, n, this.ordered === n ? this.order : null);
    this.ordered = -1;
    this.treeCount = 0;
    if (tree.size === 0) return false;
    if (this.bodies.length < 4 * tree.size) this.bodies = new Float64Array(4 * Math.max(tree.size, this.bodies.length / 2));
    this.accumulate();
    const { size, links, next } = tree;
    const order = this.order;
    let t = 0;
    for (let at = 0; at < size; at++) {
      const h = links[2 * at];
      if (h < 0) continue;
      for (let p = h; p >= 0; p = next[p]) order[t++] = p;
    }
    this.treeCount = t;
    this.ordered = t === n ? n : -1;
    return true;
  }

  // Children before parents, each cell's quadrants in order, as d3 sums them.
  private accumulate() {
    const { size, links, boxes, next } = this.tree;
    const { strengths, xs, ys, theta2 } = this;
    const body = this.bodies;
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
  applyTo(i: number, alpha: number, probe: boolean): boolean {
    const { size, links, boxes, next } = this.tree;
    const { strengths, xs, ys, vxs, vys } = this;
    const body = this.bodies;
    const min2 = this.distanceMin2;
    const max2 = this.distanceMax2;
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
          if (x === 0) (x = this.jiggle()), (l += x * x);
          if (y === 0) (y = this.jiggle()), (l += y * y);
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
        if (x === 0) (x = this.jiggle()), (l += x * x);
        if (y === 0) (y = this.jiggle()), (l += y * y);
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

  /**
   * Probes the points order[from .. to − 1]; `held` gets 1 for each one
   * that needs a jiggle (its velocity left as it was), 0 for the others.
   */
  probeRange(from: number, to: number, alpha: number, held: Uint8Array): void {
    const order = this.order;
    for (let k = from; k < to; k++) {
      const p = order[k];
      held[p] = this.applyTo(p, alpha, true) ? 0 : 1;
    }
  }
}

/** The helper workers' side of the many-body walks (manyBodyPool.ts). */
export interface ManyBodyHelpers {
  /** how many walks run beside the caller's own */
  readonly size: number;
  /**
   * Asks each helper for the pushes on order[ranges[2h] .. ranges[2h + 1] − 1]
   * of the tree built on these numbers; `done` gets, per helper, the new
   * velocities of its range side by side and the points that need a jiggle
   * (1 each), or null when a helper failed.
   */
  sums(request: HelperRequest, ranges: Int32Array, done: (replies: HelperReply[] | null) => void): void;
}

export interface HelperRequest {
  n: number;
  xs: Float64Array;
  ys: Float64Array;
  vxs: Float64Array;
  vys: Float64Array;
  strengths: Float64Array;
  distanceMin2: number;
  distanceMax2: number;
  theta2: number;
  alpha: number;
}

export interface HelperReply {
  from: number;
  to: number;
  /** vx, vy of order[from + k] at 2k, 2k + 1 */
  velocities: Float64Array;
  /** 1 for order[from + k] that needs a jiggle */
  held: Uint8Array;
}

/** The many-body force, with its walks shared out to helpers ahead of a tick. */
export interface SharedManyBody<N extends SimulationNodeDatum> extends ForceManyBody<N> {
  /** Helper workers for big graphs, or null for none. */
  helpers(pool: ManyBodyHelpers | null): SharedManyBody<N>;
  /**
   * Has the helpers walk the tree of the nodes as they stand for a tick at
   * `alpha`; `done` runs when the pushes are in (at once, having done
   * nothing, without helpers or below MIN_SHARED nodes). The next
   * application at that alpha takes them unless `discard` was called.
   */
  prepare(alpha: number, done: () => void): void;
  discard(): void;
}

// Below this many nodes the walks are over before messages would arrive.
export const MIN_SHARED = 4000;

export function manyBodyForce<N extends SimulationNodeDatum>(): SharedManyBody<N> {
  let nodes: N[] = [];
  let strength: Strength<N> = () => -30;
  const walk = new ManyBodyWalk();
  let held = new Uint8Array(0);
  let pool: ManyBodyHelpers | null = null;
  // the alpha the helpers' pushes are for, NaN for none; a new request
  // outdates an older one still out
  let preparedAlpha = NaN;
  let request = 0;

  function initialize() {
    const n = nodes.length;
    const strengths = new Float64Array(n);
    for (let i = 0; i < n; i++) strengths[nodes[i].index ?? i] = +strength(nodes[i], i, nodes);
    walk.strengths = strengths;
    outdate();
  }

  // Pushes prepared, or still being prepared, for other numbers are not taken.
  function outdate() {
    preparedAlpha = NaN;
    request++;
  }

  function ensureHeld(n: number) {
    if (held.length < n) held = new Uint8Array(n);
  }

  // The nodes that need a jiggle, and points left out of the tree, in node order.
  function finish(n: number, alpha: number) {
    const { treeCount, order } = walk;
    for (let k = treeCount; k < n; k++) held[order[k]] = 1;
    for (let i = 0; i < n; i++) if (held[i]) walk.applyTo(i, alpha, false);
    writeVelocities(nodes, walk.vxs, walk.vys);
  }

  // Nodes are taken in the tree's order, where neighbours walk alike and the
  // walk runs faster; the few that need a jiggle, and points left out of the
  // tree, follow in node order.
  const force = ((alpha: number) => {
    const n = nodes.length;
    if (n === 0) return;
    if (alpha === preparedAlpha) {
      preparedAlpha = NaN;
      finish(n, alpha);
      return;
    }
    preparedAlpha = NaN;
    walk.ensureRoom(n);
    ensureHeld(n);
    readNodes(nodes, walk.xs, walk.ys, walk.vxs, walk.vys);
    if (!walk.build(n)) return;
    walk.probeRange(0, walk.treeCount, alpha, held);
    finish(n, alpha);
  }) as unknown as SharedManyBody<N>;

  force.prepare = (alpha: number, done: () => void) => {
    preparedAlpha = NaN;
    const n = nodes.length;
    const helpers = pool;
    if (!helpers || helpers.size === 0 || n < MIN_SHARED) return done();
    walk.ensureRoom(n);
    ensureHeld(n);
    readNodes(nodes, walk.xs, walk.ys, walk.vxs, walk.vys);
    const asked: HelperRequest = {
      n,
      xs: walk.xs,
      ys: walk.ys,
      vxs: walk.vxs,
      vys: walk.vys,
      strengths: walk.strengths,
      distanceMin2: walk.distanceMin2,
      distanceMax2: walk.distanceMax2,
      theta2: walk.theta2,
      alpha,
    };
    if (!walk.build(n)) return done();
    // equal shares of the tree's order, the first one walked here
    const parts = helpers.size + 1;
    const count = walk.treeCount;
    const ranges = new Int32Array(2 * helpers.size);
    for (let h = 0; h < helpers.size; h++) {
      ranges[2 * h] = Math.floor(((h + 1) * count) / parts);
      ranges[2 * h + 1] = Math.floor(((h + 2) * count) / parts);
    }
    const id = ++request;
    let answer: HelperReply[] | null | undefined;
    let walked = false;
    const merge = () => {
      // outdated meanwhile: the tick works its pushes out itself
      if (id !== request) return done();
      if (answer === null) {
        // a helper failed: the layout goes on without them
        pool = null;
        return done();
      }
      const { order, vxs, vys } = walk;
      for (const r of answer!) {
        const v = r.velocities;
        for (let k = r.from; k < r.to; k++) {
          const p = order[k];
          const o = 2 * (k - r.from);
          const h = r.held[k - r.from];
          held[p] = h;
          if (!h) {
            vxs[p] = v[o];
            vys[p] = v[o + 1];
          }
        }
      }
      preparedAlpha = alpha;
      done();
    };
    helpers.sums(asked, ranges, (replies) => {
      answer = replies;
      if (walked) merge();
    });
    // the helpers were sent their copies; this share is walked meanwhile
    walk.probeRange(0, ranges[0], alpha, held);
    walked = true;
    if (answer !== undefined) merge();
  };
  force.discard = outdate;
  force.helpers = (p: ManyBodyHelpers | null) => {
    pool = p;
    outdate();
    return force;
  };
  force.initialize = (n: N[], r: () => number) => {
    nodes = n;
    walk.random = r;
    initialize();
  };
  force.strength = ((s?: number | Strength<N>) => {
    if (s === undefined) return strength;
    strength = typeof s === "function" ? s : () => s;
    initialize();
    return force;
  }) as SharedManyBody<N>["strength"];
  force.distanceMin = ((d?: number) => {
    if (d === undefined) return Math.sqrt(walk.distanceMin2);
    walk.distanceMin2 = d * d;
    outdate();
    return force;
  }) as SharedManyBody<N>["distanceMin"];
  force.distanceMax = ((d?: number) => {
    if (d === undefined) return Math.sqrt(walk.distanceMax2);
    walk.distanceMax2 = d * d;
    outdate();
    return force;
  }) as SharedManyBody<N>["distanceMax"];
  force.theta = ((t?: number) => {
    if (t === undefined) return Math.sqrt(walk.theta2);
    walk.theta2 = t * t;
    outdate();
    return force;
  }) as SharedManyBody<N>["theta"];
  return force;
}

/** A helper's answer to one request: the pushes on order[from .. to − 1]. */
export function helperSums(walk: ManyBodyWalk, request: HelperRequest, from: number, to: number): HelperReply {
  const n = request.n;
  walk.ensureRoom(n);
  walk.xs.set(request.xs.subarray(0, n));
  walk.ys.set(request.ys.subarray(0, n));
  walk.vxs.set(request.vxs.subarray(0, n));
  walk.vys.set(request.vys.subarray(0, n));
  walk.strengths = request.strengths;
  walk.distanceMin2 = request.distanceMin2;
  walk.distanceMax2 = request.distanceMax2;
  walk.theta2 = request.theta2;
  const velocities = new Float64Array(2 * Math.max(0, to - from));
  const held = new Uint8Array(Math.max(0, to - from));
  if (!walk.build(n) || walk.treeCount < to) return { from, to: from, velocities, held };
  const flags = new Uint8Array(n);
  walk.probeRange(from, to, request.alpha, flags);
  const { order, vxs, vys } = walk;
  for (let k = from; k < to; k++) {
    const p = order[k];
    held[k - from] = flags[p];
    velocities[2 * (k - from)] = vxs[p];
    velocities[2 * (k - from) + 1] = vys[p];
  }
  return { from, to, velocities, held };
}
