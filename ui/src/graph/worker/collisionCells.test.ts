import { describe, expect, it } from "vitest";
import { CollisionCells } from "./collisionCells";

// Every filed point in the cell that holds it, each cell's points in rising number.
function expectFiled(cells: CollisionCells, xs: number[], ys: number[]) {
  const { columns, rows, starts, order, rank } = cells;
  const side = 1 / cells.scale;
  let filed = 0;
  for (let c = 0; c < columns * rows; c++) {
    const col = c % columns;
    const row = Math.floor(c / columns);
    for (let s = starts[c]; s < starts[c + 1]; s++) {
      const p = order[s];
      if (s > starts[c]) expect(p).toBeGreaterThan(order[s - 1]);
      expect(rank[p]).toBe(s);
      // the last column and row also hold what rounding puts on their far edge
      expect(xs[p]).toBeGreaterThanOrEqual(cells.x0 + col * side - 1e-9 * side);
      if (col < columns - 1) expect(xs[p]).toBeLessThan(cells.x0 + (col + 1) * side + 1e-9 * side);
      expect(ys[p]).toBeGreaterThanOrEqual(cells.y0 + row * side - 1e-9 * side);
      if (row < rows - 1) expect(ys[p]).toBeLessThan(cells.y0 + (row + 1) * side + 1e-9 * side);
      filed++;
    }
  }
  expect(filed).toBe(cells.count);
}

describe("collision cells", () => {
  it.each<[string, number[], number[], number, number]>([
    ["a few points, some sharing a cell", [0, 1, 9.5, 0.5, 30, 29.9], [0, 2, 0, 0.2, 12, 12], 10, 6],
    ["points on cell edges", [0, 10, 20, 10, 0], [0, 10, 20, 0, 20], 10, 5],
    ["one point", [4], [-7], 3, 1],
    ["points without both coordinates are left out", [1, NaN, 3, Infinity, 5], [1, 2, NaN, 4, 5], 2, 2],
  ])("%s", (_, xs, ys, side, count) => {
    const cells = new CollisionCells();
    cells.build(Float64Array.from(xs), Float64Array.from(ys), xs.length, side);
    expect(cells.count).toBe(count);
    // as asked, or wider where there would be more than two cells a point
    expect(1 / cells.scale).toBeGreaterThanOrEqual(side);
    const kept = xs.map((x, i) => [x, ys[i]]).filter(([x, y]) => Number.isFinite(x) && Number.isFinite(y));
    const across = (v: number[]) => Math.floor((Math.max(...v) - Math.min(...v)) / side) + 1;
    if (across(kept.map((p) => p[0])) * across(kept.map((p) => p[1])) <= 2 * count + 1) expect(1 / cells.scale).toBe(side);
    else expect(cells.columns * cells.rows).toBeLessThanOrEqual(2 * count + 1);
    expectFiled(cells, xs, ys);
    xs.forEach((x, i) => {
      if (!Number.isFinite(x) || !Number.isFinite(ys[i])) expect(cells.rank[i]).toBe(-1);
    });
  });

  it("widens its cells when far-flung points would make too many, and still files every point", () => {
    const xs = [0, 1, 2, 3, 1e9, -1e9];
    const ys = [0, 1, 2, 3, 5e8, 0];
    const cells = new CollisionCells();
    cells.build(Float64Array.from(xs), Float64Array.from(ys), xs.length, 1);
    expect(cells.columns * cells.rows).toBeLessThanOrEqual(2 * xs.length + 1);
    expect(cells.count).toBe(6);
    expectFiled(cells, xs, ys);
  });

  it("is empty with no point to file or a side that is not positive and finite, and reuses its arrays when built again", () => {
    const cells = new CollisionCells();
    for (const side of [0, -1, NaN, Infinity]) {
      cells.build(Float64Array.from([1, 2]), Float64Array.from([1, 2]), 2, side);
      expect([cells.count, cells.rank[0], cells.rank[1]]).toEqual([0, -1, -1]);
    }
    cells.build(Float64Array.from([NaN]), Float64Array.from([0]), 1, 5);
    expect(cells.count).toBe(0);
    const xs = Array.from({ length: 50 }, (_, i) => (i * 37) % 23);
    const ys = Array.from({ length: 50 }, (_, i) => (i * 11) % 17);
    cells.build(Float64Array.from(xs), Float64Array.from(ys), 50, 4);
    expectFiled(cells, xs, ys);
    cells.build(Float64Array.from(xs.slice(0, 10)), Float64Array.from(ys.slice(0, 10)), 10, 4);
    expect(cells.count).toBe(10);
    expectFiled(cells, xs.slice(0, 10), ys.slice(0, 10));
  });

  it("answers the nearest column and row for places outside the grid, and the first for NaN", () => {
    const cells = new CollisionCells();
    cells.build(Float64Array.from([0, 25, 5, 5]), Float64Array.from([0, 15, 5, 5]), 4, 10);
    expect([cells.columns, cells.rows]).toEqual([3, 2]);
    expect([cells.column(-5), cells.column(12), cells.column(99), cells.column(NaN)]).toEqual([0, 1, 2, 0]);
    expect([cells.row(-5), cells.row(12), cells.row(99), cells.row(NaN)]).toEqual([0, 1, 1, 0]);
  });
});
