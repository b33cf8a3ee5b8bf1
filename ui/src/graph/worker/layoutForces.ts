// The force model shared by the main-thread layout and the layout worker:
// six forces in a fixed order and the mapping of the graph settings onto
// them. The library's own timer is stopped; owners advance it tick by tick.
// The many-body, link and collision forces are our typed-array versions of
// the library's (same results, a fraction of the time at thousands of nodes).
import {
  forceSimulation,
  forceX,
  forceY,
  type ForceCollide,
  type ForceLink,
  type ForceManyBody,
  type ForceX,
  type ForceY,
  type Simulation,
  type SimulationLinkDatum,
  type SimulationNodeDatum,
} from "d3-force";
import type { LayoutForces } from "../layoutPort";
import { collideForce, type KernelOptions } from "./collideForce";
import { flowForce, type FlowForce } from "./flowForce";
import { linkForce } from "./linkForce";
import { manyBodyForce } from "./manyBodyForce";

export interface LayoutNode extends SimulationNodeDatum {
  id: string;
  radius?: number;
  weight?: number;
}

export interface ForceSettings {
  charge: number;
  linkDistance: number;
  linkStrength: number;
  gravity: number;
}

export const FORCE_NAMES = ["charge", "link", "x", "y", "collide", "flow"] as const;
export const ALPHA_DECAY = 0.0103;
export const VELOCITY_DECAY = 0.7;
const BASE_RADIUS = 3.2;
const DEFAULT_WEIGHT = 0.12;
const MAX_REPULSION = -6000;
const CHARGE_DISTANCE_MAX = Math.max(120, (40 + 5) * 8);
const MIN_GRAVITY = 0.04;

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

export function createSimulation<N extends LayoutNode, L extends SimulationLinkDatum<N>>(settings: ForceSettings, options: KernelOptions = {}): Simulation<N, L> {
  const sim = forceSimulation<N, L>([])
    .stop()
    .alphaDecay(ALPHA_DECAY)
    .velocityDecay(VELOCITY_DECAY)
    .force("charge", manyBodyForce<N>(options))
    .force("link", linkForce<N, L>().id((d) => d.id))
    .force("x", forceX<N>(0))
    .force("y", forceY<N>(0))
    .force("collide", collideForce<N>(options))
    .force("flow", flowForce<N>());
  applySettings(sim, settings);
  return sim;
}

// Strengths are read from the nodes now, so callers give the simulation its
// nodes first and apply the settings after.
export function applySettings<N extends LayoutNode, L extends SimulationLinkDatum<N>>(sim: Simulation<N, L>, settings: ForceSettings): void {
  const n = Math.max(1, sim.nodes().length);
  const f = Math.max(1, Math.sqrt(n) / 3);
  const base = Math.max(MAX_REPULSION, settings.charge * f);
  (sim.force("charge") as ForceManyBody<N>)
    .strength((d) => {
      const r = d.radius || BASE_RADIUS;
      return base * (0.5 + 0.5 * Math.min(6, (r / BASE_RADIUS) ** 2));
    })
    .distanceMin(1)
    .distanceMax(CHARGE_DISTANCE_MAX);
  (sim.force("link") as ForceLink<N, L>).distance(settings.linkDistance).strength(settings.linkStrength);
  const g = Math.max(MIN_GRAVITY, settings.gravity);
  const pull = (d: N) => clamp01(g * (d.weight ?? DEFAULT_WEIGHT));
  (sim.force("x") as ForceX<N>).strength(pull);
  (sim.force("y") as ForceY<N>).strength(pull);
  (sim.force("collide") as ForceCollide<N>)
    .radius((d) => {
      const r = d.radius ?? 0;
      return r + 4 + 0.35 * r;
    })
    .strength(0.7);
}

export function setFlow<N extends LayoutNode, L extends SimulationLinkDatum<N>>(
  sim: Simulation<N, L>,
  flow: { scale?: number; energy?: number },
): void {
  const force = sim.force("flow") as FlowForce<N> | undefined;
  if (!force) return;
  if (flow.scale !== undefined) force.scale(flow.scale);
  if (flow.energy !== undefined) force.energy(flow.energy);
}

export const layoutForces: LayoutForces = { createSimulation, applySettings, setFlow };
