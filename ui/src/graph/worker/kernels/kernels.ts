// The WebAssembly build of the collision and many-body forces
// (layoutKernels.cpp), one instance per force. The force writes the nodes'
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

export function createKernels(): Kernels | null {
  const module = compile();
  if (!module) return null;
  let random: () => number = Math.random;
  let instance: WebAssembly.Instance;
  try {
    instance = new WebAssembly.Instance(module, { env: { random: () => random() } });
  } catch {
    return null;
  }
  const x = instance.exports as unknown as Exports;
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
      random = r;
      x.collide(count, iterations, strength, reach, side);
    },
    manyBody(count, alpha, min2, max2, theta2, r) {
      random = r;
      x.many_body(count, alpha, min2, max2, theta2);
    },
  };
}
