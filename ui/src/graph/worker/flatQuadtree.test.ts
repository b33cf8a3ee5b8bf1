import { quadtree, type QuadtreeLeaf } from "d3-quadtree";
import { describe, expect, it } from "vitest";
import { FlatQuadtree } from "./flatQuadtree";

type P = { i: number; x: number; y: number };

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// d3's own tree for the points added by number, walked in its visiting
// order: each square, whether it is a leaf and, for a leaf, its chain.
function d3Places(points: P[]) {
  const tree = quadtree<P>(
    points.filter((p) => !Number.isNaN(p.x) && !Number.isNaN(p.y)),
    (p) => p.x,
    (p) => p.y,
  );
  const out: { box: number[]; chain: number[] | null }[] = [];
  tree.visit((node, x0, y0, x1, y1) => {
    let chain: number[] | null = null;
    if (!node.length) {
      chain = [];
      for (let l: QuadtreeLeaf<P> | undefined = node as QuadtreeLeaf<P>; l; l = l.next) chain.push(l.data.i);
    }
    out.push({ box: [x0, y0, x1, y1], chain });
    return false;
  });
  return out;
}

function ourPlaces(tree: FlatQuadtree) {
  const out: { box: number[]; chain: number[] | null }[] = [];
  for (let at = 0; at < tree.size; at++) {
    const h = tree.links[2 * at];
    let chain: number[] | null = null;
    if (h >= 0) {
      chain = [];
      for (let p = h; p >= 0; p = tree.next[p]) chain.push(p);
    }
    out.push({ box: Array.from(tree.boxes.subarray(4 * at, 4 * at + 4)), chain });
  }
  return out;
}

function field(): P[] {
  const rand = seeded(5);
  const points: P[] = [];
  const add = (x: number, y: number) => points.push({ i: points.length, x, y });
  for (let k = 0; k < 300; k++) add((rand() - 0.5) * 900, (rand() - 0.5) * 700);
  // stacks of coincident points, spread through the numbering
  for (let k = 0; k < 40; k++) add(points[k * 3].x, points[k * 3].y);
  add(points[0].x, points[0].y);
  // pairs a hair apart, which split many levels deep
  for (let k = 0; k < 10; k++) add(points[k].x + 1e-9, points[k].y);
  add(NaN, 4);
  add(12.5, NaN);
  return points;
}

describe("flat quadtree", () => {
  const points = field();
  const n = points.length;
  const xs = Float64Array.from(points, (p) => p.x);
  const ys = Float64Array.from(points, (p) => p.y);
  const rand = seeded(9);
  const shuffled = Array.from({ length: n }, (_, i) => i);
  for (let k = n - 1; k > 0; k--) {
    const j = Math.floor(rand() * (k + 1));
    [shuffled[k], shuffled[j]] = [shuffled[j], shuffled[k]];
  }

  it.each<[string, number[] | null]>([
    ["by number", null],
    ["in reverse", Array.from({ length: n }, (_, i) => n - 1 - i)],
    ["shuffled", shuffled],
  ])("added %s, it is d3's tree for the points added by number: squares, order and chains", (_, order) => {
    const tree = new FlatQuadtree();
    tree.build(xs, ys, n, order && Int32Array.from(order));
    expect(ourPlaces(tree)).toEqual(d3Places(points));
    // each skip lands after the square's subtree, and each place knows its cell
    for (let at = 1; at < tree.size; at++) {
      const up = tree.up[at];
      expect(up).toBeLessThan(at);
      expect(tree.links[2 * up + 1]).toBeGreaterThanOrEqual(tree.links[2 * at + 1]);
    }
  });

  it("is empty without a point that has both coordinates", () => {
    const tree = new FlatQuadtree();
    tree.build(Float64Array.of(NaN, 1), Float64Array.of(2, NaN), 2);
    expect(tree.size).toBe(0);
  });
});
