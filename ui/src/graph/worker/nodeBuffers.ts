// The forces work on typed copies of the nodes' positions and velocities:
// read in once per application, velocities written back once at its end.
import type { SimulationNodeDatum } from "d3-force";

export function readNodes(nodes: readonly SimulationNodeDatum[], xs: Float64Array, ys: Float64Array, vxs: Float64Array, vys: Float64Array): void {
  for (let i = 0, n = nodes.length; i < n; i++) {
    const d = nodes[i];
    xs[i] = d.x as number;
    ys[i] = d.y as number;
    vxs[i] = d.vx as number;
    vys[i] = d.vy as number;
  }
}

export function writeVelocities(nodes: readonly SimulationNodeDatum[], vxs: Float64Array, vys: Float64Array): void {
  for (let i = 0, n = nodes.length; i < n; i++) {
    const d = nodes[i];
    d.vx = vxs[i];
    d.vy = vys[i];
  }
}
