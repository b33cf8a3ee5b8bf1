// The WebAssembly build of the collision and many-body forces
// (layoutKernels.cpp), one instance per force, and of the layout worker's
// whole tick, one instance per layout. The force writes the nodes'
// numbers straight into arrays that view the instance's memory, runs the
// kernel, and reads the velocities back from them. Where WebAssembly is
// missing, or the module may not be compiled or run (a page's security
// policy decides), `createKernels` answers null and the force runs its
// TypeScript twin, which gives the same numbers.
import wasm from "virtual:layout-kernels";

interface Exports {
  memory: WebAssembly.Memory;
  reserve(n: number): void;
  io_xs(): number;
  io_ys(): number;
  io_vxs(): number;
  io_vys(): number;
  io_weights(): number;
  collide(n: number, iterations: number, strength: number, reach: number, side: number): void;
  many_body(n: number, alpha: number, min2: number, max2: number, theta2: number): void;
  layout_reserve(n: number, m: number): void;
  layout_begin(n: number, min2: number, max2: number, theta2: number): number;
  layout_walk(from: number, to: number, alpha: number): void;
  layout_end(
    n: number,
    m: number,
    built: number,
    alpha: number,
    keep: number,
    linkDistance: number,
    linkStrength: number,
    collideStrength: number,
    reach: number,
    side: number,
  ): void;
  many_body_share(n: number, alpha: number, min2: number, max2: number, theta2: number, from: number, to: number): number;
  many_body_order(): number;
  many_body_pending(): number;
  layout_array(k: number): number;
  layout_tick(
    n: number,
    m: number,
    alpha: number,
    keep: number,
    linkDistance: number,
    linkStrength: number,
    min2: number,
    max2: number,
    theta2: number,
    collideStrength: number,
    reach: number,
    side: number,
  ): void;
}

export interface NodeViews {
  xs: Float64Array;
  ys: Float64Array;
  vxs: Float64Array;
  vys: Float64Array;
  /** per node, the force's own number: the radius for collision, the strength for many-body */
  weights: Float64Array;
}

export interface Kernels {
  /** Room for `n` nodes, and views of it; the views stay good until the next kernel call. */
  reserve(n: number): NodeViews;
  /** The views after a kernel call, which may have grown the memory. */
  views(): NodeViews;
  collide(n: number, iterations: number, strength: number, reach: number, side: number, random: () => number): void;
  manyBody(n: number, alpha: number, min2: number, max2: number, theta2: number, random: () => number): void;
}

/** A layout's arrays in the instance's memory (see layout_array). */
export interface LayoutViews {
  xs: Float64Array;
  ys: Float64Array;
  vxs: Float64Array;
  vys: Float64Array;
  strengths: Float64Array;
  radii: Float64Array;
  pulls: Float64Array;
  /** pins, NaN for a free node */
  fxs: Float64Array;
  fys: Float64Array;
  sources: Int32Array;
  targets: Int32Array;
  bias: Float64Array;
}

/** What one tick reads besides the arrays. */
export interface TickParams {
  alpha: number;
  /** the share of its velocity a node keeps */
  keep: number;
  linkDistance: number;
  linkStrength: number;
  min2: number;
  max2: number;
  theta2: number;
  collideStrength: number;
  reach: number;
  side: number;
}

export interface LayoutKernel {
  /** Room for `n` nodes and `m` links, and views of it; what the arrays held is lost. */
  reserve(n: number, m: number): LayoutViews;
  /** The views after a tick, which may have grown the memory. */
  views(): LayoutViews;
  tick(p: TickParams, random: () => number): void;
  /**
   * A tick in three calls, for helpers to walk shares of the many-body tree
   * between them: `begin` builds the tree and answers how many points it
   * holds in `order()` (−1 for no tree); `walk` walks a share here; the
   * caller writes the helpers' pushes into the velocities and clears their
   * points in `pending()`; `end` takes the rest of the tick.
   */
  begin(p: TickParams): number;
  walk(from: number, to: number, alpha: number): void;
  end(p: TickParams, built: number, random: () => number): void;
  /** The many-body tree's points in its order, and per node 1 while its push is pending; good until the next call. */
  order(): Int32Array;
  pending(): Uint8Array;
  /** The time each part of the ticks so far took, in ms: many-body, links, the pull to the origin, collision, the move. */
  partMs(): Float64Array;
}

/** A helper's share of the many-body force, on an instance of its own. */
export interface ManyBodyShareKernel {
  /** Room for `n` nodes: `weights` are their strengths. */
  reserve(n: number): NodeViews;
  views(): NodeViews;
  /** Walks order[from .. to − 1] of the tree on the nodes; answers the tree's points, −1 for none. */
  share(n: number, alpha: number, min2: number, max2: number, theta2: number, from: number, to: number): number;
  order(): Int32Array;
  pending(): Uint8Array;
}

let compiled: WebAssembly.Module | null | undefined;

function compile(): WebAssembly.Module | null {
  if (compiled !== undefined) return compiled;
  compiled = null;
  try {
    if (typeof WebAssembly !== "object" || typeof atob !== "function") return null;
    const text = atob(wasm);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    compiled = new WebAssembly.Module(bytes);
  } catch {
    compiled = null;
  }
  return compiled;
}

const clock = typeof performance !== "undefined" && typeof performance.now === "function" ? () => performance.now() : () => 0;

// An instance whose random source the caller sets before each call.
function instantiate(): { x: Exports; setRandom(r: () => number): void } | null {
  const module = compile();
  if (!module) return null;
  let random: () => number = Math.random;
  try {
    const instance = new WebAssembly.Instance(module, { env: { random: () => random(), now: clock } });
    return { x: instance.exports as unknown as Exports, setRandom: (r) => void (random = r) };
  } catch {
    return null;
  }
}

export function createKernels(): Kernels | null {
  const made = instantiate();
  if (!made) return null;
  const { x, setRandom } = made;
  let n = 0;
  let buffer: ArrayBuffer | null = null;
  let cache: NodeViews | null = null;
  const views = (): NodeViews => {
    if (cache && buffer === x.memory.buffer && cache.xs.length === n) return cache;
    buffer = x.memory.buffer;
    const at = (p: number) => new Float64Array(buffer!, p, n);
    cache = { xs: at(x.io_xs()), ys: at(x.io_ys()), vxs: at(x.io_vxs()), vys: at(x.io_vys()), weights: at(x.io_weights()) };
    return cache;
  };
  return {
    reserve(count) {
      x.reserve(count);
      n = count;
      cache = null;
      return views();
    },
    views,
    collide(count, iterations, strength, reach, side, r) {
      setRandom(r);
      x.collide(count, iterations, strength, reach, side);
    },
    manyBody(count, alpha, min2, max2, theta2, r) {
      setRandom(r);
      x.many_body(count, alpha, min2, max2, theta2);
    },
  };
}

const LAYOUT_ARRAYS = ["xs", "ys", "vxs", "vys", "strengths", "radii", "pulls", "fxs", "fys", "sources", "targets", "bias"] as const;

export function createLayoutKernel(): LayoutKernel | null {
  const made = instantiate();
  if (!made) return null;
  const { x, setRandom } = made;
  let n = 0;
  let m = 0;
  let buffer: ArrayBuffer | null = null;
  let cache: LayoutViews | null = null;
  const views = (): LayoutViews => {
    if (cache && buffer === x.memory.buffer) return cache;
    const b = (buffer = x.memory.buffer);
    const out: Record<string, Float64Array | Int32Array> = {};
    LAYOUT_ARRAYS.forEach((name, k) => {
      const at = x.layout_array(k);
      out[name] = name === "sources" || name === "targets" ? new Int32Array(b, at, m) : new Float64Array(b, at, name === "bias" ? m : n);
    });
    cache = out as unknown as LayoutViews;
    return cache;
  };
  return {
    reserve(nodes, links) {
      x.layout_reserve(nodes, links);
      n = nodes;
      m = links;
      cache = null;
      return views();
    },
    views,
    partMs: () => new Float64Array(x.memory.buffer, x.layout_array(LAYOUT_ARRAYS.length), 5).slice(),
    begin: (p) => x.layout_begin(n, p.min2, p.max2, p.theta2),
    walk: (from, to, alpha) => x.layout_walk(from, to, alpha),
    end(p, built, r) {
      setRandom(r);
      x.layout_end(n, m, built, p.alpha, p.keep, p.linkDistance, p.linkStrength, p.collideStrength, p.reach, p.side);
    },
    order: () => new Int32Array(x.memory.buffer, x.many_body_order(), n),
    pending: () => new Uint8Array(x.memory.buffer, x.many_body_pending(), n),
    tick(p, r) {
      setRandom(r);
      x.layout_tick(n, m, p.alpha, p.keep, p.linkDistance, p.linkStrength, p.min2, p.max2, p.theta2, p.collideStrength, p.reach, p.side);
    },
  };
}

export function createManyBodyShareKernel(): ManyBodyShareKernel | null {
  const made = instantiate();
  if (!made) return null;
  const { x } = made;
  let n = 0;
  let buffer: ArrayBuffer | null = null;
  let cache: NodeViews | null = null;
  const views = (): NodeViews => {
    if (cache && buffer === x.memory.buffer) return cache;
    const b = (buffer = x.memory.buffer);
    const at = (p: number) => new Float64Array(b, p, n);
    cache = { xs: at(x.io_xs()), ys: at(x.io_ys()), vxs: at(x.io_vxs()), vys: at(x.io_vys()), weights: at(x.io_weights()) };
    return cache;
  };
  return {
    reserve(count) {
      x.reserve(count);
      n = count;
      cache = null;
      return views();
    },
    views,
    share: (count, alpha, min2, max2, theta2, from, to) => x.many_body_share(count, alpha, min2, max2, theta2, from, to),
    order: () => new Int32Array(x.memory.buffer, x.many_body_order(), n),
    pending: () => new Uint8Array(x.memory.buffer, x.many_body_pending(), n),
  };
}
