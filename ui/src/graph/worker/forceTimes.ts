// Adds up, per force, the time a simulation's forces take, for a benchmark
// that asks for it. Each force is put back wrapped in a timer that answers
// for it: its settings are read and written on the force itself.
import type { Simulation, SimulationLinkDatum, SimulationNodeDatum } from "d3-force";

export function timeForces<N extends SimulationNodeDatum, L extends SimulationLinkDatum<N>>(sim: Simulation<N, L>, names: readonly string[]): Record<string, number> {
  const totals: Record<string, number> = {};
  for (const name of names) {
    const force = sim.force(name) as ((alpha: number) => void) | undefined;
    if (!force) continue;
    totals[name] = 0;
    const timed = (alpha: number) => {
      const t = performance.now();
      force(alpha);
      totals[name] += performance.now() - t;
    };
    Object.setPrototypeOf(timed, force);
    sim.force(name, timed as never);
  }
  return totals;
}
