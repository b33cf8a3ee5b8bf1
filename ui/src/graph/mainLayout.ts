// The layout on the main thread for graphs the view lays out itself: one
// simulation per opening of the view, advanced tick by tick from the frames.
import type { Simulation } from "d3-force";
import type { GraphSettings } from "./graphSettings";
import type { LayoutForces, LayoutLink } from "./layoutPort";
import type { ViewNode } from "./visibleNodes";

export const PRESETTLE_MAX_TICKS = 700;
export const PRESETTLE_BUDGET_MS = 420;
export const PRESETTLE_BATCH = 20;
export const PRESETTLE_UNTIL_ALPHA = 0.04;

export class MainLayout {
  readonly sim: Simulation<ViewNode, LayoutLink>;

  constructor(
    private readonly forces: LayoutForces,
    settings: GraphSettings,
    private restTarget: number,
  ) {
    this.sim = forces.createSimulation(settings);
    this.sim.stop();
    this.sim.alphaTarget(restTarget);
  }

  // `ends`: each link as two numbers into `nodes`, source and target in turn
  setGraph(nodes: ViewNode[], ends: Int32Array, settings: GraphSettings): void {
    this.sim.nodes(nodes);
    const link = this.sim.force("link") as { links?: (l: LayoutLink[]) => unknown } | undefined;
    const links: LayoutLink[] = [];
    for (let k = 0; k + 1 < ends.length; k += 2) links.push({ source: nodes[ends[k]], target: nodes[ends[k + 1]] });
    link?.links?.(links);
    this.forces.applySettings(this.sim, settings);
  }

  applySettings(settings: GraphSettings): void {
    this.forces.applySettings(this.sim, settings);
  }

  alpha = () => this.sim.alpha();
  setAlpha = (a: number) => void this.sim.alpha(a);
  raiseAlpha = (a: number) => void this.sim.alpha(Math.max(this.sim.alpha(), a));
  // while a node is dragged the layout stays warm
  holdWarm = (warm: boolean) => void this.sim.alphaTarget(warm ? 0.06 : this.restTarget);
  setRestTarget(t: number) {
    this.restTarget = t;
    this.sim.alphaTarget(t);
  }
  tick = (n = 1) => void this.sim.tick(n);
  setFlowScale = (scale: number) => this.forces.setFlow(this.sim, { scale });
  setFlowEnergy = (energy: number) => this.forces.setFlow(this.sim, { energy });
  stop = () => void this.sim.stop();

  // The intro starts from a mostly settled layout: ticks in batches while
  // alpha is high, bounded in ticks and in time. Near 8,000 nodes a single
  // tick can take a good share of the budget, so the clock is read after
  // every tick and no tick starts that would, at the pace of the last one,
  // end past the budget; otherwise a batch of twenty could freeze the page
  // for seconds.
  presettle(now: () => number = () => performance.now()): number {
    const start = now();
    let ticks = 0;
    let last = 0;
    const fits = () => now() - start + last <= PRESETTLE_BUDGET_MS;
    while (this.sim.alpha() > PRESETTLE_UNTIL_ALPHA && ticks < PRESETTLE_MAX_TICKS && fits()) {
      const end = Math.min(ticks + PRESETTLE_BATCH, PRESETTLE_MAX_TICKS);
      while (ticks < end) {
        const t = now();
        this.sim.tick(1);
        last = now() - t;
        ticks += 1;
        if (!fits()) break;
      }
    }
    return ticks;
  }
}
