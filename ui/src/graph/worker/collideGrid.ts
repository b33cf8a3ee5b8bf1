// Which leaves of the collision quadtree a node's walk reaches, found
// through a uniform grid instead of the walk.
//
// The walk enters a cell when the node lies within the cell's square grown
// by the two radii (the node's and the cell's largest). A parent's square
// holds its quadrants' and its largest radius is no smaller, with roundings
// that keep that order, so a leaf is reached exactly when the square of the
// cell it sits in, grown that way, holds the node. The grid has levels of
// ever wider cells; each leaf is filed, on the finest level where they are
// few, under every grid cell its grown square (with the largest radius a
// grid user may have) reaches into. A node reads the list of its grid cell
// on each level. Lists run highest point first, so a node reads only the
// leaves of points above its own; the exact test, and the walk's order (the
// leaves' own numbers), are left to the caller.
import type { FlatQuadtree } from "./flatQuadtree";

// Widens each leaf's reach a little beyond its exact test, so no rounding
// leaves it out of a grid cell it reaches.
const SLACK = 1e-9;
// Grid cells per point at most, so a far-flung node cannot make the grid vast.
const MAX_CELLS_PER_POINT = 2;
// A leaf that reaches into more grid cells than this is filed on a coarser level.
const MAX_CELLS_PER_LEAF = 20;

// Each coarser level's cells are this many times as wide.
const LEVEL_STEP = 4;
const MAX_LEVELS = 8;

export class CollideGrid {
  /** levels in use, finest first; 0 when there is no grid */
  levels = 0;
  /** per level: grid cells per row and per column, and where its cells start among all cells */
  columns = new Int32Array(MAX_LEVELS);
  offsets = new Int32Array(MAX_LEVELS);
  /** per level, grid cells per unit of length */
  scales = new Float64Array(MAX_LEVELS);
  x0 = 0;
  y0 = 0;
  /** grid cell c (of all levels) lists entries[starts[c] .. starts[c + 1] − 1], with their points in entryPoints */
  starts = new Int32Array(2);
  entries = new Int32Array(0);
  entryPoints = new Int32Array(0);
  /** per entry, side by side, its leaf's five numbers from `leaves`, so that a list is read in one sweep */
  entryLeaves = new Float64Array(0);
  /**
   * per leaf in walking order, side by side: the square of the cell it sits
   * in (x0, y0, x1, y1) and that cell's largest radius
   */
  leaves = new Float64Array(0);
  /** per leaf, its point */
  points = new Int32Array(0);

  // per leaf: its level, then the grid cells it reaches there: first and last column and row
  private span = new Int32Array(0);
  private leafOf = new Int32Array(0);

  /**
   * `cellRadii[2 * at]` is the largest radius below place `at`; `reach` the
   * largest radius of a node that will look its leaves up here; `side` the
   * finest grid cell's side; `count` the number of points.
   */
  build(tree: FlatQuadtree, cellRadii: Float64Array, reach: number, side: number, count: number): void {
    this.levels = 0;
    const { size, links, boxes, up } = tree;
    if (size < 2 || !(side > 0) || !Number.isFinite(reach)) return;
    const grow = reach + cellRadii[0];
    const gx0 = boxes[0] - grow;
    const gy0 = boxes[1] - grow;
    const width = Math.max(boxes[2] - boxes[0], boxes[3] - boxes[1]) + 2 * grow;
    if (!(width < Infinity)) return;
    const { columns, offsets, scales } = this;
    let levels = 0;
    let cells = 0;
    for (let across = Math.min(Math.ceil(width / side), Math.ceil(Math.sqrt(MAX_CELLS_PER_POINT * count))); ; across = Math.ceil(across / LEVEL_STEP)) {
      if (levels === MAX_LEVELS - 1) across = 1;
      columns[levels] = Math.max(1, across);
      offsets[levels] = cells;
      scales[levels] = columns[levels] / width;
      cells += columns[levels] * columns[levels];
      levels++;
      if (across <= 1) break;
    }

    let leafCount = 0;
    for (let at = 0; at < size; at++) if (links[2 * at] >= 0) leafCount++;
    if (this.points.length < leafCount) {
      const room = Math.max(leafCount, this.points.length * 2);
      this.leaves = new Float64Array(5 * room);
      this.points = new Int32Array(room);
      this.span = new Int32Array(5 * room);
    }
    if (this.leafOf.length < count) this.leafOf = new Int32Array(Math.max(count, this.leafOf.length * 2));
    if (this.starts.length < cells + 1) this.starts = new Int32Array(cells + 1);
    const { leaves: L, points: P, span, leafOf, starts } = this;
    leafOf.fill(-1, 0, count);
    starts.fill(0, 0, cells + 1);
    let n = 0;
    for (let at = 0; at < size; at++) {
      const h = links[2 * at];
      if (h < 0) continue;
      const b = 4 * up[at];
      const x0 = boxes[b];
      const y0 = boxes[b + 1];
      const x1 = boxes[b + 2];
      const y1 = boxes[b + 3];
      const r = cellRadii[2 * up[at]];
      const o = 5 * n;
      L[o] = x0;
      L[o + 1] = y0;
      L[o + 2] = x1;
      L[o + 3] = y1;
      L[o + 4] = r;
      P[n] = h;
      leafOf[h] = n;
      const g = reach + r;
      const e = g + SLACK * (Math.abs(x0) + Math.abs(x1) + Math.abs(y0) + Math.abs(y1) + g + 1);
      for (let level = 0; level < levels; level++) {
        const across = columns[level];
        const scale = scales[level];
        const c0 = clamp(Math.floor((x0 - e - gx0) * scale), across);
        const c1 = clamp(Math.floor((x1 + e - gx0) * scale), across);
        const r0 = clamp(Math.floor((y0 - e - gy0) * scale), across);
        const r1 = clamp(Math.floor((y1 + e - gy0) * scale), across);
        if ((c1 - c0 + 1) * (r1 - r0 + 1) > MAX_CELLS_PER_LEAF && level < levels - 1) continue;
        const s = 5 * n;
        span[s] = level;
        span[s + 1] = c0;
        span[s + 2] = c1;
        span[s + 3] = r0;
        span[s + 4] = r1;
        const base = offsets[level];
        for (let row = r0; row <= r1; row++) for (let c = base + row * across + c0, end = base + row * across + c1; c <= end; c++) starts[c + 1]++;
        break;
      }
      n++;
    }
    for (let c = 0; c < cells; c++) starts[c + 1] += starts[c];
    const total = starts[cells];
    if (this.entries.length < total) {
      this.entries = new Int32Array(Math.max(total, this.entries.length * 2));
      this.entryPoints = new Int32Array(this.entries.length);
      this.entryLeaves = new Float64Array(5 * this.entries.length);
    }
    const { entries, entryPoints, entryLeaves } = this;
    // highest point first, with starts[c] as the cursor
    for (let j = count - 1; j >= 0; j--) {
      const e = leafOf[j];
      if (e < 0) continue;
      const s = 5 * e;
      const level = span[s];
      const across = columns[level];
      const base = offsets[level];
      const c0 = span[s + 1];
      const c1 = span[s + 2];
      for (let row = span[s + 3], r1 = span[s + 4]; row <= r1; row++) {
        for (let c = base + row * across + c0, end = base + row * across + c1; c <= end; c++) {
          const k = starts[c]++;
          entries[k] = e;
          entryPoints[k] = j;
          const o = 5 * k;
          entryLeaves[o] = L[s];
          entryLeaves[o + 1] = L[s + 1];
          entryLeaves[o + 2] = L[s + 2];
          entryLeaves[o + 3] = L[s + 3];
          entryLeaves[o + 4] = L[s + 4];
        }
      }
    }
    // the cursors ended where the next list starts; shift them back
    for (let c = cells; c > 0; c--) starts[c] = starts[c - 1];
    starts[0] = 0;
    this.levels = levels;
    this.x0 = gx0;
    this.y0 = gy0;
  }

  /** The grid column or row of a coordinate on a level, or −1 outside the grid. */
  columnOf(v: number, origin: number, level: number): number {
    const c = Math.floor((v - origin) * this.scales[level]);
    return c >= 0 && c < this.columns[level] ? c : -1;
  }
}

const clamp = (c: number, count: number) => (c < 0 ? 0 : c >= count ? count - 1 : c);
