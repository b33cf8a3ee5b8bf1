// The many-body sums over typed arrays: Barnes–Hut on a quadtree built once
// per tick, walked without recursion or closures per node. The steps are
// d3-force's forceManyBody's (approximation test, distance limits,
// coincident-node jiggle, the order of every sum); the one addition is that
// a cell whose box lies wholly beyond distanceMax is not walked into, since
// nothing below it could act. A node's push depends on nothing but the tree
// and its own velocity, so any stretch of nodes can be summed on its own, in
// this thread or a helper's, with the same numbers.
import { FlatQuadtree } from "./flatQuadtree";

// Keeps rounding in a cell's centre of charge from ever letting a cut-off
// cell count.
const FAR_MARGIN = 1 + 1e-9;

export interface SumLimits {
  distanceMin2: number;
  distanceMax2: number;
  theta2: number;
}

export class ManyBodySums {
  readonly tree = new FlatQuadtree();
  xs = new Float64Array(0);
  ys = new Float64Array(0);
  vxs = new Float64Array(0);
  vys = new Float64Array(0);
  strengths: Float64Array<ArrayBufferLike> = new Float64Array(0);
  /** 1 for each node whose push is still to be summed */
  pending = new Uint8Array(0);
  /**
   * The points in the tree's order, the first `inTree` of them; neighbours
   * there walk alike, so stretches of it are summed together, and the next
   * tree adds its points in it. `ordered` is the node count it was made for,
   * −1 when some node was left out of the tree.
   */
  order = new Int32Array(0);
  inTree = 0;
  private ordered = -1;
  // per place, side by side: summed strength, centre of charge x and y, and
  // the squared width over theta², which the squared distance is held against
  private bodies = new Float64Array(0);

  room(n: number): void {
    if (this.xs.length >= n) return;
    this.xs = new Float64Array(n);
    this.ys = new Float64Array(n);
    this.vxs = new Float64Array(n);
    this.vys = new Float64Array(n);
    this.pending = new Uint8Array(n);
    this.order = new Int32Array(n);
    this.ordered = -1;
  }

  /** Builds the tree over the first n points and sums its cells; every node pending. */
  build(n: number, theta2: number): void {
    const tree = this.tree;
    tree.build(this.xs, this.ys, n, this.ordered === n ? this.order : null);
    this.pending.fill(1, 0, n);
    const { size, links, next } = tree;
    const order = this.order;
    let t = 0;
    for (let at = 0; at < size; at++) {
      const h = links[2 * at];
      if (h < 0) continue;
      for (let p = h; p >= 0; p = next[p]) order[t++] = p;
    }
    this.inTree = t;
    this.ordered = t === n ? n : -1;
    if (this.bodies.length < 4 * size) this.bodies = new Float64Array(4 * Math.max(size, this.bodies.length / 2));
    this.accumulate(theta2);
  }

  // Children before parents, each cell's quadrants in order, as d3 sums them.
  private accumulate(theta2: number) {
    const { size, links, boxes, next } = this.tree;
    const body = this.bodies;
    const { strengths, xs, ys } = this;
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

  /**
   * Sums the nodes at places from to to − 1 of the tree's order, leaving
   * pending those that would need a jiggle: they are taken in node order
   * by `finish`, so the random source is drawn in the order d3 draws it.
   */
  sumStretch(from: number, to: number, alpha: number, limits: SumLimits): void {
    const { order, pending } = this;
    for (let t = from; t < to; t++) {
      const p = order[t];
      if (this.applyTo(p, alpha, limits, true, noJiggle)) pending[p] = 0;
    }
  }

  /** Sums every node still pending, in node order. */
  finish(n: number, alpha: number, limits: SumLimits, jiggle: () => number): void {
    const pending = this.pending;
    for (let i = 0; i < n; i++) if (pending[i]) this.applyTo(i, alpha, limits, false, jiggle);
  }

  // Returns false, changing nothing, when `probe` is set and the node would
  // need a jiggle.
  private applyTo(i: number, alpha: number, limits: SumLimits, probe: boolean, jiggle: () => number): boolean {
    const { size, links, boxes, next } = this.tree;
    const body = this.bodies;
    const strengths = this.strengths;
    const min2 = limits.distanceMin2;
    const max2 = limits.distanceMax2;
    const cutoff = max2 < Infinity;
    const far2 = max2 * FAR_MARGIN;
    const xi = this.xs[i];
    const yi = this.ys[i];
    let vx = this.vxs[i];
    let vy = this.vys[i];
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
    this.vxs[i] = vx;
    this.vys[i] = vy;
    return true;
  }
}

const noJiggle = () => 0;
