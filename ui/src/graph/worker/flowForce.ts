// The "flow" force: a drift field of three travelling waves that keeps a
// settled layout slowly alive. Off while its scale is 0; the worker never
// turns it on.
import type { SimulationNodeDatum } from "d3-force";

export interface FlowNode extends SimulationNodeDatum {
  weight?: number;
}

export interface FlowForce<N extends FlowNode> {
  (alpha: number): void;
  initialize(nodes: N[]): void;
  scale(): number;
  scale(s: number): FlowForce<N>;
  energy(): number;
  energy(e: number): FlowForce<N>;
  /** applications so far; advances even while the force is off */
  count(): number;
}

export const FLOW_WAVES = [
  { angle: 0.35, wavelength: 1.4, period: 12, amplitude: 1 },
  { angle: 2.31, wavelength: 0.9, period: 17, amplitude: 0.55 },
  { angle: 4.19, wavelength: 0.6, period: 8, amplitude: 0.3 },
] as const;

const DEFAULT_WEIGHT = 0.12;
const EASING = 0.12;
const WEIGHT_DAMPING = 0.35;
const KEPT_VELOCITY = 0.3;
const TICKS_PER_SECOND = 60;

// The gain is chosen so that a node of default weight settles at the field's
// nominal drift: H is the steady share of a target velocity kept under the
// velocity decay and the easing, A the waves' combined RMS amplitude, W the
// weight damping at the default weight.
const H = (KEPT_VELOCITY * EASING) / (1 - KEPT_VELOCITY * (1 - EASING));
const A = Math.sqrt(FLOW_WAVES.reduce((s, w) => s + w.amplitude ** 2, 0) / 2);
const W = 1 / (1 + WEIGHT_DAMPING * DEFAULT_WEIGHT);
export const FLOW_GAIN_PER_SCALE = ((0.017 / TICKS_PER_SECOND) * 1.9) / (H * A * W);

const waves = FLOW_WAVES.map((w) => ({ ...w, cos: Math.cos(w.angle), sin: Math.sin(w.angle) }));

export function flowForce<N extends FlowNode>(): FlowForce<N> {
  let nodes: N[] = [];
  let s = 0;
  let e = 1;
  let k = 0;

  // the simulation's alpha is ignored: the drift does not cool down
  const force = ((_alpha: number) => {
    k += 1;
    if (s <= 0 || nodes.length === 0) return;
    const t = k / TICKS_PER_SECOND;
    const gain = FLOW_GAIN_PER_SCALE * s * e;
    const twoPi = 2 * Math.PI;
    for (const node of nodes) {
      if (node.fx != null || node.fy != null) continue;
      const x = node.x ?? 0;
      const y = node.y ?? 0;
      let px = 0;
      let py = 0;
      for (const w of waves) {
        const phase = (twoPi / (w.wavelength * s)) * (x * w.cos + y * w.sin) + (twoPi * t) / w.period;
        const d = w.amplitude * Math.cos(phase);
        px += w.sin * d;
        py -= w.cos * d;
      }
      const gainHere = gain / (1 + WEIGHT_DAMPING * (node.weight ?? DEFAULT_WEIGHT));
      const vx = node.vx ?? 0;
      const vy = node.vy ?? 0;
      node.vx = vx + (px * gainHere - vx) * EASING;
      node.vy = vy + (py * gainHere - vy) * EASING;
    }
  }) as unknown as FlowForce<N>;

  force.initialize = (n: N[]) => {
    nodes = n;
  };
  force.scale = ((v?: number) => {
    if (v === undefined) return s;
    s = v;
    return force;
  }) as FlowForce<N>["scale"];
  force.energy = ((v?: number) => {
    if (v === undefined) return e;
    e = v;
    return force;
  }) as FlowForce<N>["energy"];
  force.count = () => k;
  return force;
}
