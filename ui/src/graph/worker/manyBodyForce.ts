// The many-body (charge) force over typed arrays (the sums are in
// manyBodySums.ts), so a layout moves as it does with d3's forceManyBody.
// For a big graph the owner may have the sums of the next tick worked out
// beforehand, with helpers that take shares of the nodes (presum); the tick
// then only takes the few nodes that need a jiggle. Asked to, the force runs
// the same steps compiled to WebAssembly (kernels/), with the same numbers;
// not by default, since in the page's engine that build's walk was no
// faster (0.90 to 1.37 of these steps' time over four runs of bench/ui),
// though it takes about 0.6 of it in Node.
import type { ForceManyBody, SimulationNodeDatum } from "d3-force";
import type { KernelOptions } from "./collideForce";
import { createKernels, type Kernels } from "./kernels/kernels";
import { ManyBodySums, type SumLimits } from "./manyBodySums";
import { readNodes, writeVelocities } from "./nodeBuffers";
import { packState, shareOf, shareSize } from "./sumJob";
import type { SumPool } from "./sumPool";

type Strength<N> = (d: N, i: number, data: N[]) => number;

// Runs of the helpers' shares summed here between two looks at their answers.
const STEAL_RUNS = 8;

export type PresummingForce<N extends SimulationNodeDatum> = ForceManyBody<N> & {
  /**
   * Sums the pushes of the nodes as they are now for a tick at `alpha`, the
   * helpers of `pool` taking a share each, and calls `done` once all are in.
   * The next application at that alpha uses them, unless the nodes or the
   * settings have changed in between.
   */
  presum(alpha: number, pool: SumPool, done: () => void): void;
};

export function manyBodyForce<N extends SimulationNodeDatum>(options: KernelOptions = {}): PresummingForce<N> {
  const kernels: Kernels | null = options.kernels === true ? createKernels() : null;
  let nodes: N[] = [];
  let random: () => number = Math.random;
  let strength: Strength<N> = () => -30;
  let strengths = new Float64Array(0);
  const limits: SumLimits = { distanceMin2: 1, distanceMax2: Infinity, theta2: 0.81 };
  const sums = new ManyBodySums();
  // any change of nodes or settings, which voids sums worked out before it
  let version = 0;
  let ready: { alpha: number; version: number; n: number } | null = null;
  // the latest presum, or application, which sums share; an older presum
  // still taking runs stops short, as they belong to another tree
  let latest = 0;

  const jiggle = () => (random() - 0.5) * 1e-6;

  function initialize() {
    const n = nodes.length;
    strengths = new Float64Array(n);
    for (let i = 0; i < n; i++) strengths[nodes[i].index ?? i] = +strength(nodes[i], i, nodes);
    sums.strengths = strengths;
    version++;
  }

  function load(n: number) {
    sums.room(n);
    readNodes(nodes, sums.xs, sums.ys, sums.vxs, sums.vys);
  }

  function forceInKernels(k: Kernels, n: number, alpha: number) {
    const v = k.reserve(n);
    readNodes(nodes, v.xs, v.ys, v.vxs, v.vys);
    v.weights.set(strengths.subarray(0, n));
    k.manyBody(n, alpha, limits.distanceMin2, limits.distanceMax2, limits.theta2, random);
    const out = k.views();
    writeVelocities(nodes, out.vxs, out.vys);
  }

  const force = ((alpha: number) => {
    const n = nodes.length;
    const pre = ready;
    ready = null;
    latest++;
    if (n === 0) return;
    if (kernels) return forceInKernels(kernels, n, alpha);
    if (!pre || pre.alpha !== alpha || pre.version !== version || pre.n !== n) {
      load(n);
      sums.build(n, limits.theta2);
      sums.sumStretch(0, sums.inTree, alpha, limits);
    }
    sums.finish(n, alpha, limits, jiggle);
    writeVelocities(nodes, sums.vxs, sums.vys);
  }) as unknown as PresummingForce<N>;

  force.presum = (alpha, pool, done) => {
    const n = nodes.length;
    ready = null;
    if (n === 0 || kernels) return done();
    const at = version;
    const mine = ++latest;
    load(n);
    const fill = (state: Float64Array) => packState(sums, n, state);
    const parts = pool.size + 1;
    let shares: number[][] = [];
    // per helper: answered, and how many of its runs, from the last, this
    // thread has summed meanwhile
    const answered = new Array<boolean>(pool.size).fill(false);
    const taken = new Array<number>(pool.size).fill(0);
    let over = false;
    const left = (k: number) => !answered[k] && taken[k] < shares[k].length / 2;
    const end = () => {
      if (over || shares.length === 0) return;
      for (let k = 0; k < pool.size; k++) if (left(k)) return;
      over = true;
      if (version === at) ready = { alpha, version: at, n };
      done();
    };
    // the helpers start on their trees while this thread builds its own
    pool.sum({ n, alpha, limits: { ...limits } }, fill, strengths, (k, out) => {
      if (over || mine !== latest) return;
      const runs = shares[k];
      if (out && out.length === 2 * shareSize(runs)) {
        answered[k] = true;
        const { order, pending, vxs, vys } = sums;
        for (let r = 0, j = 0; r < runs.length; r += 2)
          for (let t = runs[r], to = runs[r + 1]; t < to; t++, j += 2) {
            const vx = out[j];
            if (Number.isNaN(vx)) continue;
            const p = order[t];
            vxs[p] = vx;
            vys[p] = out[j + 1];
            pending[p] = 0;
          }
      }
      end();
    });
    sums.build(n, limits.theta2);
    shares = Array.from({ length: parts }, (_, k) => shareOf(sums.inTree, k, parts));
    const own = shares[pool.size];
    for (let r = 0; r < own.length; r += 2) sums.sumStretch(own[r], own[r + 1], alpha, limits);
    // While helpers are still out, this thread takes their runs from the
    // far end, a few at a time, looking for their answers in between: a
    // helper kept from its core (a busy machine) then delays the tick by
    // little more than the runs it had left. A run summed twice comes out
    // the same both times.
    const steal = () => {
      if (over || mine !== latest) return;
      for (let budget = STEAL_RUNS; budget > 0; budget--) {
        let k = -1;
        for (let c = 0; c < pool.size; c++) if (left(c) && (k < 0 || shares[c].length / 2 - taken[c] > shares[k].length / 2 - taken[k])) k = c;
        if (k < 0) break;
        const runs = shares[k];
        const r = runs.length - 2 * ++taken[k];
        sums.sumStretch(runs[r], runs[r + 1], alpha, limits);
      }
      end();
      if (!over) pool.defer(steal);
    };
    pool.defer(steal);
  };

  force.initialize = (n: N[], r: () => number) => {
    nodes = n;
    random = r;
    initialize();
  };
  force.strength = ((s?: number | Strength<N>) => {
    if (s === undefined) return strength;
    strength = typeof s === "function" ? s : () => s;
    initialize();
    return force;
  }) as unknown as PresummingForce<N>["strength"];
  force.distanceMin = ((d?: number) => {
    if (d === undefined) return Math.sqrt(limits.distanceMin2);
    limits.distanceMin2 = d * d;
    version++;
    return force;
  }) as unknown as PresummingForce<N>["distanceMin"];
  force.distanceMax = ((d?: number) => {
    if (d === undefined) return Math.sqrt(limits.distanceMax2);
    limits.distanceMax2 = d * d;
    version++;
    return force;
  }) as unknown as PresummingForce<N>["distanceMax"];
  force.theta = ((t?: number) => {
    if (t === undefined) return Math.sqrt(limits.theta2);
    limits.theta2 = t * t;
    version++;
    return force;
  }) as unknown as PresummingForce<N>["theta"];
  return force;
}
