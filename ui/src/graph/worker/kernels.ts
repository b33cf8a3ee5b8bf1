// The WebAssembly build of the many-body and collision kernels (kernels.c):
// loaded once, synchronously, on first use. Each call copies what the
// kernel reads into the module's memory, runs it and copies the velocities
// back; the copies are a small share of the walk they feed. Where the
// engine offers no WebAssembly, or refuses to compile it, the forces keep
// to their own JavaScript walk, which gives the same results.
import wasmBase64 from "./kernels.c?wasm";
import type { CollideGrid } from "./collideGrid";
import type { FlatQuadtree } from "./flatQuadtree";

interface Exports {
  memory: WebAssembly.Memory;
  __heap_base: WebAssembly.Global;
  mb_accumulate(size: number, links: number, boxes: number, next: number, strengths: number, xs: number, ys: number, body: number, theta2: number): void;
  mb_apply_all(
    n: number,
    size: number,
    links: number,
    boxes: number,
    next: number,
    strengths: number,
    body: number,
    xs: number,
    ys: number,
    vxs: number,
    vys: number,
    pending: number,
    order: number,
    alpha: number,
    min2: number,
    max2: number,
  ): number;
  co_collide(n: number, size: number, links: number, boxes: number, radii: number, rank: number, state: number, reachTop: number, strength: number): void;
  co_collide_grid(
    n: number,
    size: number,
    links: number,
    boxes: number,
    radii: number,
    rank: number,
    state: number,
    reachTop: number,
    strength: number,
    reach: number,
    levels: number,
    columns: number,
    offsets: number,
    scales: number,
    x0: number,
    y0: number,
    starts: number,
    entries: number,
    entryPoints: number,
    entryLeaves: number,
    points: number,
    hits: number,
  ): void;
}

const PAGE = 65536;

function decode(base64: string): Uint8Array {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// Places arrays one after the other in the module's memory, 8-byte aligned.
class Arena {
  private at = 0;
  constructor(private readonly base: number) {
    this.at = base;
  }
  reset() {
    this.at = this.base;
  }
  take(bytes: number): number {
    const p = this.at;
    this.at += (bytes + 7) & ~7;
    return p;
  }
  get end() {
    return this.at;
  }
}

export class LayoutKernels {
  private readonly x: Exports;
  private readonly arena: Arena;
  private random: () => number = Math.random;

  constructor(x: Exports) {
    this.x = x;
    this.arena = new Arena(((x.__heap_base.value as number) + 7) & ~7);
  }

  jiggle = () => (this.random() - 0.5) * 1e-6;

  private room(bytes: number) {
    const mem = this.x.memory;
    if (bytes > mem.buffer.byteLength) mem.grow(Math.ceil((bytes - mem.buffer.byteLength) / PAGE));
  }

  private f64(p: number, n: number) {
    return new Float64Array(this.x.memory.buffer, p, n);
  }
  private i32(p: number, n: number) {
    return new Int32Array(this.x.memory.buffer, p, n);
  }

  // The tree's places, as the kernels read them.
  private placeTree(tree: FlatQuadtree, n: number) {
    const a = this.arena;
    const links = a.take(8 * tree.size);
    const boxes = a.take(32 * tree.size);
    const next = a.take(4 * n);
    return { links, boxes, next };
  }
  private copyTree(tree: FlatQuadtree, n: number, p: { links: number; boxes: number; next: number }) {
    this.i32(p.links, 2 * tree.size).set(tree.links.subarray(0, 2 * tree.size));
    this.f64(p.boxes, 4 * tree.size).set(tree.boxes.subarray(0, 4 * tree.size));
    this.i32(p.next, n).set(tree.next.subarray(0, n));
  }

  /**
   * The many-body push of every node over a built tree, into vxs and vys;
   * `order` gets the points in the tree's order. Answers how many points
   * the tree holds.
   */
  manyBody(
    tree: FlatQuadtree,
    n: number,
    m: { xs: Float64Array; ys: Float64Array; vxs: Float64Array; vys: Float64Array; strengths: Float64Array; order: Int32Array },
    p: { alpha: number; theta2: number; min2: number; max2: number; random: () => number },
  ): number {
    const a = this.arena;
    a.reset();
    const t = this.placeTree(tree, n);
    const xs = a.take(8 * n);
    const ys = a.take(8 * n);
    const vxs = a.take(8 * n);
    const vys = a.take(8 * n);
    const strengths = a.take(8 * n);
    const body = a.take(32 * tree.size);
    const order = a.take(4 * n);
    const pending = a.take(n);
    this.room(a.end);
    this.copyTree(tree, n, t);
    this.f64(xs, n).set(m.xs.subarray(0, n));
    this.f64(ys, n).set(m.ys.subarray(0, n));
    this.f64(vxs, n).set(m.vxs.subarray(0, n));
    this.f64(vys, n).set(m.vys.subarray(0, n));
    this.f64(strengths, n).set(m.strengths.subarray(0, n));
    this.random = p.random;
    this.x.mb_accumulate(tree.size, t.links, t.boxes, t.next, strengths, xs, ys, body, p.theta2);
    const placed = this.x.mb_apply_all(n, tree.size, t.links, t.boxes, t.next, strengths, body, xs, ys, vxs, vys, pending, order, p.alpha, p.min2, p.max2);
    m.vxs.set(this.f64(vxs, n));
    m.vys.set(this.f64(vys, n));
    m.order.set(this.i32(order, placed));
    return placed;
  }

  /**
   * One collision pass over a tree built on the next positions. `rank` is
   * each node's place in the tree's order; velocities are updated in place.
   * With a grid (built on `reachTop`, the tree's largest radius and highest
   * node below each place), nodes up to its reach find their leaves there.
   */
  collide(
    tree: FlatQuadtree,
    n: number,
    m: { xs: Float64Array; ys: Float64Array; vxs: Float64Array; vys: Float64Array; radii: Float64Array; rank: Int32Array; reachTop: Float64Array },
    p: { strength: number; random: () => number; grid: CollideGrid; reach: number },
  ): void {
    const a = this.arena;
    a.reset();
    const t = this.placeTree(tree, n);
    const radii = a.take(8 * n);
    const rank = a.take(4 * n);
    const state = a.take(32 * n);
    const reachTop = a.take(16 * tree.size);
    const g = p.grid;
    const levels = g.levels;
    const cells = levels ? g.offsets[levels - 1] + g.columns[levels - 1] * g.columns[levels - 1] : 0;
    const total = levels ? g.starts[cells] : 0;
    const leafRoom = Math.min(g.points.length, n);
    const columns = a.take(4 * levels);
    const offsets = a.take(4 * levels);
    const scales = a.take(8 * levels);
    const starts = a.take(4 * (cells + 1));
    const entries = a.take(4 * total);
    const entryPoints = a.take(4 * total);
    const entryLeaves = a.take(40 * total);
    const points = a.take(4 * leafRoom);
    const hits = a.take(4 * n);
    this.room(a.end);
    if (levels) {
      this.i32(columns, levels).set(g.columns.subarray(0, levels));
      this.i32(offsets, levels).set(g.offsets.subarray(0, levels));
      this.f64(scales, levels).set(g.scales.subarray(0, levels));
      this.i32(starts, cells + 1).set(g.starts.subarray(0, cells + 1));
      this.i32(entries, total).set(g.entries.subarray(0, total));
      this.i32(entryPoints, total).set(g.entryPoints.subarray(0, total));
      this.f64(entryLeaves, 5 * total).set(g.entryLeaves.subarray(0, 5 * total));
      this.i32(points, leafRoom).set(g.points.subarray(0, leafRoom));
      this.f64(reachTop, 2 * tree.size).set(m.reachTop.subarray(0, 2 * tree.size));
    }
    this.copyTree(tree, n, t);
    this.f64(radii, n).set(m.radii.subarray(0, n));
    this.i32(rank, n).set(m.rank.subarray(0, n));
    const st = this.f64(state, 4 * n);
    const { xs, ys, vxs, vys, rank: at } = m;
    for (let i = 0; i < n; i++) {
      const o = 4 * at[i];
      st[o] = xs[i];
      st[o + 1] = ys[i];
      st[o + 2] = vxs[i];
      st[o + 3] = vys[i];
    }
    this.random = p.random;
    if (levels) {
      this.x.co_collide_grid(n, tree.size, t.links, t.boxes, radii, rank, state, reachTop, p.strength, p.reach, levels, columns, offsets, scales, g.x0, g.y0, starts, entries, entryPoints, entryLeaves, points, hits);
    } else this.x.co_collide(n, tree.size, t.links, t.boxes, radii, rank, state, reachTop, p.strength);
    const out = this.f64(state, 4 * n);
    for (let i = 0; i < n; i++) {
      const o = 4 * at[i];
      vxs[i] = out[o + 2];
      vys[i] = out[o + 3];
    }
  }
}

let loaded: LayoutKernels | null | undefined;

/** The kernels, or null where WebAssembly cannot run here (said once on the console). */
export function layoutKernels(): LayoutKernels | null {
  if (loaded !== undefined) return loaded;
  loaded = null;
  try {
    if (typeof WebAssembly !== "object") throw new Error("no WebAssembly");
    const module = new WebAssembly.Module(decode(wasmBase64) as BufferSource);
    let kernels: LayoutKernels | null = null;
    const instance = new WebAssembly.Instance(module, { env: { jiggle: () => kernels!.jiggle() } });
    kernels = new LayoutKernels(instance.exports as unknown as Exports);
    loaded = kernels;
  } catch (e) {
    console.warn("[graph] the layout's WebAssembly kernels are not available; using the JavaScript ones:", e);
  }
  return loaded;
}
