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

  setGraph(nodes: ViewNode[], links: { source: string; target: string }[], settings: GraphSettings): void {
    this.sim.nodes(nodes);
    const link = this.sim.force("link") as { links?: (l: LayoutLink[]) => unknown } | undefined;
    link?.links?.(links.map((l) => ({ source: l.source, target: l.target })));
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
  // alpha is high, bounded in ticks and in time. The clock is read after
  // every tick, not only between batches: near 8,000 nodes one tick can take
  // longer than the whole budget's share of a batch, and twenty of them
  // would freeze the page for seconds.
  presettle(now: () => number = () => performance.now()): number {
    const start = now();
    let ticks = 0;
    while (this.sim.alpha() > PRESETTLE_UNTIL_ALPHA && ticks < PRESETTLE_MAX_TICKS && now() - start < PRESETTLE_BUDGET_MS) {
      const end = Math.min(ticks + PRESETTLE_BATCH, PRESETTLE_MAX_TICKS);
      while (ticks < end) {
        this.sim.tick(1);
        ticks += 1;
        if (now() - start >= PRESETTLE_BUDGET_MS) break;
      }
    }
    return ticks;
  }
}
