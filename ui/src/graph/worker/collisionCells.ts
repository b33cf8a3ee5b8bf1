// Points filed into a uniform grid of square cells by a counting sort. Cells
// are numbered row by row, and each cell's points lie side by side in
// `order`, in rising number; so a run of cells in one row is one stretch of
// `order`, read in one sweep.

// At most this many cells per filed point, so that a few far-flung points
// cannot make the grid vast; its cells are widened instead.
const MAX_CELLS_PER_POINT = 2;

export class CollisionCells {
  columns = 0;
  rows = 0;
  x0 = 0;
  y0 = 0;
  /** cells per unit of length */
  scale = 0;
  /** cell c holds order[starts[c] .. starts[c + 1] − 1] */
  starts = new Int32Array(1);
  /** point numbers, cell after cell */
  order = new Int32Array(0);
  /** per point, its place in `order`; −1 for a point left out */
  rank = new Int32Array(0);
  /** the number of points filed */
  count = 0;
  private cellOf = new Int32Array(0);

  /**
   * Files the first `n` points with cells of side `side` or wider; a point
   * whose coordinates are not finite is left out. With no point filed, or a
   * side that is not positive and finite, the grid is empty.
   */
  build(xs: Float64Array, ys: Float64Array, n: number, side: number): void {
    this.count = 0;
    this.columns = this.rows = 0;
    if (this.rank.length < n) {
      this.rank = new Int32Array(n);
      this.order = new Int32Array(n);
      this.cellOf = new Int32Array(n);
    }
    const { rank, order, cellOf } = this;
    let minX = Infinity;
    let minY = Infinity;
    let maxX = -Infinity;
    let maxY = -Infinity;
    let filed = 0;
    for (let i = 0; i < n; i++) {
      const x = xs[i];
      const y = ys[i];
      if (!(x - x === 0 && y - y === 0)) {
        rank[i] = -1;
        continue;
      }
      rank[i] = 0;
      filed++;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
    if (filed === 0 || !(side > 0 && side < Infinity)) {
      rank.fill(-1, 0, n);
      return;
    }
    const limit = MAX_CELLS_PER_POINT * filed + 1;
    let s = side;
    let columns = Math.floor((maxX - minX) / s) + 1;
    let rows = Math.floor((maxY - minY) / s) + 1;
    // widening by the square root of the excess, a little more each round
    // so that roundings cannot keep it going
    while (!(columns * rows <= limit)) {
      s *= Math.sqrt((columns * rows) / limit) * 1.0001 + 1e-9;
      columns = Math.floor((maxX - minX) / s) + 1;
      rows = Math.floor((maxY - minY) / s) + 1;
    }
    const scale = 1 / s;
    const cells = columns * rows;
    if (this.starts.length < cells + 1) this.starts = new Int32Array(Math.max(cells + 1, 2 * this.starts.length));
    const starts = this.starts;
    starts.fill(0, 0, cells + 1);
    for (let i = 0; i < n; i++) {
      if (rank[i] < 0) continue;
      const c = clampCell((ys[i] - minY) * scale, rows) * columns + clampCell((xs[i] - minX) * scale, columns);
      cellOf[i] = c;
      starts[c + 1]++;
    }
    for (let c = 0; c < cells; c++) starts[c + 1] += starts[c];
    // each point after those of its cell placed before it, so in rising number
    for (let i = 0; i < n; i++) {
      if (rank[i] < 0) continue;
      const at = starts[cellOf[i]]++;
      order[at] = i;
      rank[i] = at;
    }
    for (let c = cells; c > 0; c--) starts[c] = starts[c - 1];
    starts[0] = 0;
    this.columns = columns;
    this.rows = rows;
    this.x0 = minX;
    this.y0 = minY;
    this.scale = scale;
    this.count = filed;
  }

  /** The column (or, given y, the row) that holds coordinate v, the nearest one outside the grid; 0 for NaN. */
  column(v: number): number {
    return clampCell((v - this.x0) * this.scale, this.columns);
  }

  row(v: number): number {
    return clampCell((v - this.y0) * this.scale, this.rows);
  }
}

export function clampCell(c: number, count: number): number {
  return c >= 0 ? (c < count ? Math.floor(c) : count - 1) : 0;
}
