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
import type { LayoutInput, WorkerLayout } from "./workerLayout";

// The simulation's random source (a linear congruential generator from 1),
// which its forces draw their jiggle from.
function lcg(): () => number {
  let s = 1;
  return () => (s = (1664525 * s + 1013904223) % 4294967296) / 4294967296;
}

// The simulation's default smallest alpha.
const ALPHA_MIN = 0.001;

export interface KernelLayout extends WorkerLayout {
  /** The time each part of the ticks so far took, in ms: many-body, links, the pull to the origin, collision, the move. */
  partMs(): Float64Array;
}

/** Null where the kernels cannot run. */
export function kernelLayout(): KernelLayout | null {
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
