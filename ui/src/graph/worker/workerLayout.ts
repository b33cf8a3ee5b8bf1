// The layout the worker advances: its nodes, links and forces behind a few
// calls, so that the loop does not care whether the simulation object of the
// shared force model runs it (simulationLayout here) or the whole tick runs
// in the kernels' WebAssembly build over flat arrays (kernelLayout.ts). Both
// give the same numbers.
import type { Simulation } from "d3-force";
import { applySettings, createSimulation, type ForceSettings, type LayoutNode } from "./layoutForces";

export interface LayoutInput {
  radius: number;
  weight: number;
}

export interface WorkerLayout {
  /**
   * Replaces the graph: node k at (xs[k], ys[k]), at rest and free; `links`
   * holds each link's source and target index in turn, every one of them a
   * node's. Settings are applied after.
   */
  setGraph(nodes: readonly LayoutInput[], xs: Float64Array, ys: Float64Array, links: Int32Array): void;
  applySettings(settings: ForceSettings): void;
  /** Adds to node i's velocity. */
  push(i: number, vx: number, vy: number): void;
  pin(i: number, x: number, y: number): void;
  unpin(i: number): void;
  tick(ticks: number): void;
  /** The same ticks where they may wait for helpers; `done` follows them, at once or later. */
  tickAsync?(ticks: number, done: () => void): void;
  alpha(): number;
  setAlpha(alpha: number): void;
  setAlphaTarget(target: number): void;
  setAlphaDecay(decay: number): void;
  alphaMin(): number;
  size(): number;
  /** Writes x and y of each node in turn. */
  positions(buf: Float32Array | Float64Array): void;
}

interface SimNode extends LayoutNode {
  radius: number;
  weight: number;
  x: number;
  y: number;
  vx: number;
  vy: number;
}
interface SimLink {
  source: SimNode;
  target: SimNode;
}

/** The layout on the shared force model's simulation, made on the first graph and kept. */
export function simulationLayout(kernels?: boolean): WorkerLayout {
  let sim: Simulation<SimNode, SimLink> | null = null;
  let nodes: SimNode[] = [];
  const need = () => sim as Simulation<SimNode, SimLink>;
  return {
    setGraph(list, xs, ys, links) {
      nodes = list.map((n, k) => ({ id: String(k), radius: n.radius, weight: n.weight, x: xs[k], y: ys[k], vx: 0, vy: 0, fx: null, fy: null }));
      const pairs: SimLink[] = [];
      for (let k = 0; k + 1 < links.length; k += 2) pairs.push({ source: nodes[links[k]], target: nodes[links[k + 1]] });
      // the settings are the caller's next call; these stand in until then
      sim ??= createSimulation<SimNode, SimLink>({ charge: 0, linkDistance: 0, linkStrength: 0, gravity: 0 }, kernels === undefined ? {} : { kernels });
      sim.nodes(nodes);
      (sim.force("link") as unknown as { links(l: SimLink[]): unknown }).links(pairs);
    },
    applySettings: (settings) => applySettings(need(), settings),
    push(i, vx, vy) {
      nodes[i].vx += vx;
      nodes[i].vy += vy;
    },
    pin(i, x, y) {
      nodes[i].fx = x;
      nodes[i].fy = y;
    },
    unpin(i) {
      nodes[i].fx = null;
      nodes[i].fy = null;
    },
    tick: (ticks) => void need().tick(ticks),
    alpha: () => need().alpha(),
    setAlpha: (alpha) => void need().alpha(alpha),
    setAlphaTarget: (target) => void need().alphaTarget(target),
    setAlphaDecay: (decay) => void need().alphaDecay(decay),
    alphaMin: () => need().alphaMin(),
    size: () => nodes.length,
    positions(buf) {
      for (let i = 0; i < nodes.length; i++) {
        buf[i * 2] = nodes[i].x;
        buf[i * 2 + 1] = nodes[i].y;
      }
    },
  };
}
