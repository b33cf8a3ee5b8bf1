// A point quadtree over typed arrays, rebuilt on every tick by the many-body
// force. It is shaped exactly as d3-quadtree shapes its tree for the same
// points added in the same order (integer-aligned square root extent, the
// same splits, coincident points chained newest first), so the force that
// walks it visits the same cells in the same order as d3's own force and
// draws its jiggle from the random source in the same sequence.
//
// While it is built, a slot holds 0 (empty), c > 0 (internal cell c,
// numbered from 1) or −(p + 1) (a leaf whose first point is p; `next` chains
// the coincident points after it, −1 ends the chain). Once built, the tree is
// laid out in the order d3 visits it (a cell, then its quadrants 0 to 3, each
// wholly), so a walk runs forwards through flat arrays: "descend" is the next
// place, "skip this cell" jumps to its skip, and no stack is needed. What a
// walk reads of one place sits side by side, in one cache line. A cell's
// quadrants come after it, so walking the places backwards sums children
// before their parents.

export const EMPTY = 0;

export class FlatQuadtree {
  root = EMPTY;
  x0 = NaN;
  y0 = NaN;
  x1 = NaN;
  y1 = NaN;
  /** internal cells in use; cell c's children are child[4c .. 4c + 3] */
  cells = 0;
  /** the deepest level a slot sits on (the root is level 0) */
  depth = 0;
  child = new Int32Array(4 * 64);
  next = new Int32Array(64);

  /** places in visiting order */
  size = 0;
  /** per place, side by side: the first point of a leaf (−1 for a cell) and the place after its subtree */
  links = new Int32Array(2 * 64);
  /** per place, side by side: its square x0, y0, x1, y1, halved as d3 halves it while walking */
  boxes = new Float64Array(4 * 64);
  /** per place, the place of the cell it sits in (−1 for the root) */
  up = new Int32Array(64);

  /**
   * Cells are numbered in the order they were made, so every cell's parent
   * has a smaller number. `order`, when given, holds the points 0 to n − 1
   * in the order to add them: the tree's shape does not depend on it (see
   * add), but points that lie near each other in it, as in an earlier
   * tree's order, descend alike, and adding them is faster.
   */
  build(xs: Float64Array, ys: Float64Array, n: number, order: Int32Array | null = null): void {
    this.root = EMPTY;
    this.cells = 0;
    this.depth = 0;
    if (this.next.length < n) this.next = new Int32Array(Math.max(n, this.next.length * 2));
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < n; i++) {
      const x = xs[i];
      const y = ys[i];
      if (Number.isNaN(x) || Number.isNaN(y)) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
    if (x0 > x1 || y0 > y1) {
      this.x0 = this.y0 = this.x1 = this.y1 = NaN;
      this.size = 0;
      return;
    }
    // Cover the smallest corner with a unit square at whole numbers, then
    // double it towards the largest; whole-number extents keep the halving
    // exact.
    const ex0 = Math.floor(x0);
    const ey0 = Math.floor(y0);
    let z = 1;
    while (x1 >= ex0 + z || y1 >= ey0 + z) z *= 2;
    this.x0 = ex0;
    this.y0 = ey0;
    this.x1 = ex0 + z;
    this.y1 = ey0 + z;
    for (let k = 0; k < n; k++) {
      const i = order === null ? k : order[k];
      const x = xs[i];
      const y = ys[i];
      if (Number.isNaN(x) || Number.isNaN(y)) continue;
      this.add(xs, ys, i, x, y);
    }
    this.layOut();
  }

  private newCell(): number {
    const c = ++this.cells;
    if (4 * c + 4 > this.child.length) {
      const child = new Int32Array(this.child.length * 2);
      child.set(this.child);
      this.child = child;
    }
    const at = 4 * c;
    this.child[at] = this.child[at + 1] = this.child[at + 2] = this.child[at + 3] = EMPTY;
    return c;
  }

  // Lays the places out in visiting order with their squares and skips.
  private layOut(): void {
    this.size = 0;
    if (this.root === EMPTY) return;
    const room = 4 * this.cells + 1;
    if (this.links.length < 2 * room) {
      const size = Math.max(room, this.links.length);
      this.links = new Int32Array(2 * size);
      this.boxes = new Float64Array(4 * size);
      this.up = new Int32Array(size);
    }
    // pending places: their slot and the place of their parent cell
    const need = 3 * this.depth + 4;
    let stack = this.stack;
    if (stack.length < need) {
      stack = this.stack = new Int32Array(2 * need);
      this.parents = new Int32Array(stack.length);
      this.quads = new Int32Array(stack.length);
    }
    // the open cells on the current path, to close their skips
    let open = this.open;
    if (open.length < this.depth + 2) open = this.open = new Int32Array(2 * (this.depth + 2));
    this.size = this.place(stack, this.parents, this.quads, open);
  }

  // The walk of layOut. Nothing follows its loop, so the optimised loop,
  // entered while the loop runs, never meets code it has no feedback for.
  private place(stack: Int32Array, parents: Int32Array, quads: Int32Array, open: Int32Array): number {
    const { child, links, boxes, up } = this;
    let depthOpen = 0;
    let sp = 0;
    stack[sp] = this.root;
    parents[sp] = -1;
    quads[sp] = 0;
    sp++;
    let n = 0;
    for (;;) {
      // close every open cell that the next place is not inside; all of them at the end
      const parent = sp > 0 ? parents[sp - 1] : -2;
      while (depthOpen > 0 && open[depthOpen - 1] !== parent) links[2 * open[--depthOpen] + 1] = n;
      if (sp === 0) return n;
      sp--;
      const slot = stack[sp];
      const q = quads[sp];
      const at = n++;
      const b = 4 * at;
      up[at] = parent;
      if (parent < 0) {
        boxes[b] = this.x0;
        boxes[b + 1] = this.y0;
        boxes[b + 2] = this.x1;
        boxes[b + 3] = this.y1;
      } else {
        const pb = 4 * parent;
        const px0 = boxes[pb];
        const py0 = boxes[pb + 1];
        const px1 = boxes[pb + 2];
        const py1 = boxes[pb + 3];
        const xm = (px0 + px1) / 2;
        const ym = (py0 + py1) / 2;
        boxes[b] = q & 1 ? xm : px0;
        boxes[b + 1] = q & 2 ? ym : py0;
        boxes[b + 2] = q & 1 ? px1 : xm;
        boxes[b + 3] = q & 2 ? py1 : ym;
      }
      if (slot < 0) {
        links[2 * at] = -slot - 1;
        links[2 * at + 1] = at + 1;
        continue;
      }
      links[2 * at] = -1;
      open[depthOpen++] = at;
      // each quadrant written in turn and kept when it holds something,
      // without a branch per quadrant; quadrant 0 ends on top
      const c = 4 * slot;
      const s3 = child[c + 3];
      stack[sp] = s3;
      parents[sp] = at;
      quads[sp] = 3;
      sp += s3 !== EMPTY ? 1 : 0;
      const s2 = child[c + 2];
      stack[sp] = s2;
      parents[sp] = at;
      quads[sp] = 2;
      sp += s2 !== EMPTY ? 1 : 0;
      const s1 = child[c + 1];
      stack[sp] = s1;
      parents[sp] = at;
      quads[sp] = 1;
      sp += s1 !== EMPTY ? 1 : 0;
      const s0 = child[c];
      stack[sp] = s0;
      parents[sp] = at;
      quads[sp] = 0;
      sp += s0 !== EMPTY ? 1 : 0;
    }
  }

  private stack = new Int32Array(0);
  private parents = new Int32Array(0);
  private quads = new Int32Array(0);
  private open = new Int32Array(0);

  private add(xs: Float64Array, ys: Float64Array, p: number, x: number, y: number): void {
    const leaf = -(p + 1);
    this.next[p] = -1;
    if (this.root === EMPTY) {
      this.root = leaf;
      return;
    }
    let x0 = this.x0;
    let y0 = this.y0;
    let x1 = this.x1;
    let y1 = this.y1;
    let slot = this.root;
    // the parent cell and the quadrant the point goes to in it; 0 is the root
    let parent = 0;
    let q = 0;
    let level = 0;
    while (slot > 0) {
      const xm = (x0 + x1) / 2;
      const ym = (y0 + y1) / 2;
      const right = x >= xm ? 1 : 0;
      const bottom = y >= ym ? 1 : 0;
      if (right) x0 = xm;
      else x1 = xm;
      if (bottom) y0 = ym;
      else y1 = ym;
      parent = slot;
      q = (bottom << 1) | right;
      slot = this.child[4 * parent + q];
      level++;
      if (slot === EMPTY) {
        this.child[4 * parent + q] = leaf;
        if (level > this.depth) this.depth = level;
        return;
      }
    }
    const old = -slot - 1;
    const xp = xs[old];
    const yp = ys[old];
    if (x === xp && y === yp) {
      // A chain runs from the highest point down, as if added in order,
      // the newest first.
      const next = this.next;
      if (p > old) {
        next[p] = old;
        if (parent) this.child[4 * parent + q] = leaf;
        else this.root = leaf;
        return;
      }
      let before = old;
      while (next[before] > p) before = next[before];
      next[p] = next[before];
      next[before] = p;
      return;
    }
    // Split until the old and the new point fall into different quadrants.
    let qOld: number;
    for (;;) {
      const cell = this.newCell();
      if (parent) this.child[4 * parent + q] = cell;
      else this.root = cell;
      parent = cell;
      const xm = (x0 + x1) / 2;
      const ym = (y0 + y1) / 2;
      const right = x >= xm ? 1 : 0;
      const bottom = y >= ym ? 1 : 0;
      if (right) x0 = xm;
      else x1 = xm;
      if (bottom) y0 = ym;
      else y1 = ym;
      q = (bottom << 1) | right;
      qOld = ((yp >= ym ? 1 : 0) << 1) | (xp >= xm ? 1 : 0);
      level++;
      if (q !== qOld) break;
    }
    this.child[4 * parent + qOld] = slot;
    this.child[4 * parent + q] = leaf;
    if (level > this.depth) this.depth = level;
  }
}

