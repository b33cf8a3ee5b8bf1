// The worker's layout with its whole tick in the kernels' WebAssembly build:
// the nodes live in flat arrays in the instance's memory, and a tick is one
// call that runs the forces in the simulation's order and moves the nodes,
// with the simulation's own arithmetic. Nothing is copied in or out per
// force or per tick; only the positions messages read the arrays. The
// settings are mapped as the shared force model maps them (layoutForces.ts),
// and the random source is the simulation's, so the layout comes out bit for
// bit as on the simulation object (workerLayout.ts).
import { gridReachOf, GRID_SIDE } from "./collideForce";
import { createLayoutKernel, type LayoutKernel, type TickParams } from "./kernels/kernels";
import {
  CHARGE_DISTANCE_MAX,
  CHARGE_DISTANCE_MIN,
  COLLIDE_STRENGTH,
  VELOCITY_DECAY,
  chargeBase,
  chargeStrength,
  collideRadius,
  gravityOf,
  pullOf,
} from "./layoutForces";
import { THETA2 } from "./manyBodyForce";
import type { ManyBodyHelpers, ShareAsk, ShareAnswer } from "./manyBodyShares";
import type { LayoutInput, WorkerLayout } from "./workerLayout";

// The simulation's random source (a linear congruential generator from 1),
// which its forces draw their jiggle from.
function lcg(): () => number {
  let s = 1;
  return () => (s = (1664525 * s + 1013904223) % 4294967296) / 4294967296;
}

// The simulation's default smallest alpha.
const ALPHA_MIN = 0.001;

// Below this many nodes a tick is too short to be worth a round of messages.
const HELPERS_FROM = 4000;

export interface KernelLayout extends WorkerLayout {
  /** The time each part of the ticks so far took, in ms: many-body, links, the pull to the origin, collision, the move. */
  partMs(): Float64Array;
}

/**
 * Null where the kernels cannot run. With `helpers`, graphs of
 * `helpersFrom` nodes and more share their many-body walks with them.
 */
export function kernelLayout(helpers: ManyBodyHelpers | null = null, helpersFrom = HELPERS_FROM): KernelLayout | null {
  const kernel: LayoutKernel | null = createLayoutKernel();
  if (!kernel) return null;
  const random = lcg();
  let inputs: readonly LayoutInput[] = [];
  let n = 0;
  let alpha = 1;
  let alphaTarget = 0;
  let alphaDecay = 0.0103;
  const params: TickParams = {
    alpha,
    keep: 1 - VELOCITY_DECAY,
    linkDistance: 0,
    linkStrength: 0,
    min2: CHARGE_DISTANCE_MIN * CHARGE_DISTANCE_MIN,
    max2: CHARGE_DISTANCE_MAX * CHARGE_DISTANCE_MAX,
    theta2: THETA2,
    collideStrength: COLLIDE_STRENGTH,
    reach: NaN,
    side: NaN,
  };

  // Puts a helper's pushes in. The points of a share without an answer stay
  // pending, and the end of the tick walks them with the jiggle's, in node
  // order, to the same numbers.
  function merge(ask: ShareAsk, answer: ShareAnswer | null) {
    if (!answer) return;
    const { vxs, vys } = kernel!.views();
    const order = kernel!.order();
    const pending = kernel!.pending();
    const count = Math.min(answer.pending.length, ask.to - ask.from);
    for (let k = 0; k < count; k++) {
      if (answer.pending[k]) continue;
      const p = order[ask.from + k];
      vxs[p] = answer.vxs[k];
      vys[p] = answer.vys[k];
      pending[p] = 0;
    }
  }

  // One tick with the helpers' shares of the many-body walks.
  function sharedTick(done: () => void) {
    alpha += (alphaTarget - alpha) * alphaDecay;
    params.alpha = alpha;
    const built = kernel!.begin(params);
    const parts = helpers!.size + 1;
    if (built < 0 || parts === 1) {
      if (built >= 0) kernel!.walk(0, built, alpha);
      kernel!.end(params, built, random);
      return done();
    }
    const share = Math.ceil(built / parts);
    const v = kernel!.views();
    const asks: ShareAsk[] = [];
    for (let h = 1; h < parts; h++) {
      asks.push({
        id: 0,
        xs: v.xs.slice(),
        ys: v.ys.slice(),
        vxs: v.vxs.slice(),
        vys: v.vys.slice(),
        strengths: v.strengths.slice(),
        alpha,
        min2: params.min2,
        max2: params.max2,
        theta2: params.theta2,
        from: Math.min(built, h * share),
        to: Math.min(built, (h + 1) * share),
      });
    }
    // the answers may come at once (or never, from a helper that failed,
    // which then answers null); the tick goes on once both are in
    let answers: (ShareAnswer | null)[] | null = null;
    let walked = false;
    const finish = () => {
      if (!answers || !walked) return;
      asks.forEach((a, h) => merge(a, answers![h] ?? null));
      kernel!.end(params, built, random);
      done();
    };
    helpers!.ask(asks, (a) => {
      answers = a;
      finish();
    });
    kernel!.walk(0, Math.min(built, share), alpha);
    walked = true;
    finish();
  }

  return {
    setGraph(list, xs, ys, links) {
      inputs = list;
      n = list.length;
      const m = links.length >> 1;
      const v = kernel.reserve(n, m);
      v.xs.set(xs.subarray(0, n));
      v.ys.set(ys.subarray(0, n));
      v.vxs.fill(0);
      v.vys.fill(0);
      v.fxs.fill(NaN);
      v.fys.fill(NaN);
      // the share of a link's pull its target takes: its source's links
      // against both ends' together, as the link force weighs it
      const count = new Float64Array(n);
      for (let k = 0; k < m; k++) {
        const s = links[2 * k];
        const t = links[2 * k + 1];
        v.sources[k] = s;
        v.targets[k] = t;
        count[s]++;
        count[t]++;
      }
      for (let k = 0; k < m; k++) {
        const s = v.sources[k];
        v.bias[k] = count[s] / (count[s] + count[v.targets[k]]);
      }
      const radii = new Float64Array(n);
      for (let i = 0; i < n; i++) radii[i] = collideRadius(list[i].radius);
      v.radii.set(radii);
      params.reach = gridReachOf(radii);
      params.side = GRID_SIDE * params.reach;
    },
    applySettings(settings) {
      const v = kernel.views();
      const base = chargeBase(settings, n);
      const g = gravityOf(settings);
      for (let i = 0; i < n; i++) {
        v.strengths[i] = +chargeStrength(base, inputs[i].radius);
        v.pulls[i] = +pullOf(g, inputs[i].weight);
      }
      params.linkDistance = +settings.linkDistance;
      params.linkStrength = +settings.linkStrength;
    },
    push(i, vx, vy) {
      const v = kernel.views();
      v.vxs[i] += vx;
      v.vys[i] += vy;
    },
    pin(i, x, y) {
      const v = kernel.views();
      v.fxs[i] = x;
      v.fys[i] = y;
    },
    unpin(i) {
      const v = kernel.views();
      v.fxs[i] = NaN;
      v.fys[i] = NaN;
    },
    tick(ticks) {
      for (let k = 0; k < ticks; k++) {
        alpha += (alphaTarget - alpha) * alphaDecay;
        params.alpha = alpha;
        kernel.tick(params, random);
      }
    },
    tickAsync(ticks, done) {
      if (!helpers || helpers.size === 0 || n < helpersFrom) {
        this.tick(ticks);
        return done();
      }
      let left = ticks;
      const next = () => (left-- > 0 ? sharedTick(next) : done());
      next();
    },
    alpha: () => alpha,
    setAlpha: (a) => void (alpha = +a),
    setAlphaTarget: (t) => void (alphaTarget = +t),
    setAlphaDecay: (d) => void (alphaDecay = +d),
    alphaMin: () => ALPHA_MIN,
    partMs: () => kernel.partMs(),
    size: () => n,
    positions(buf) {
      const { xs, ys } = kernel.views();
      for (let i = 0; i < n; i++) {
        buf[i * 2] = xs[i];
        buf[i * 2 + 1] = ys[i];
      }
    },
  };
}
