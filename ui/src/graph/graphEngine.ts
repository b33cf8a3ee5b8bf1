// The layout forces, the layout worker and the WebGL renderer, as the graph
// view reaches them. Each is filled in by its own module (see
// registerGraphEngine.ts); until one is there the view does without it: no
// worker keeps the layout on the main thread, no renderer gives the 2D
// drawing, and no forces leave the nodes where they were placed.
import { forceSimulation } from "d3-force";
import type { LayoutForces, LayoutLink, LayoutWorker } from "./layoutPort";
import type { CreateRenderer } from "./rendererPort";
import type { ViewNode } from "./visibleNodes";

export const stillForces: LayoutForces = {
  createSimulation: () => forceSimulation<ViewNode, LayoutLink>([]).stop(),
  applySettings: () => {},
  setFlow: () => {},
};

export const graphEngine: {
  forces: LayoutForces;
  createRenderer: CreateRenderer | null;
  createWorker: (() => LayoutWorker) | null;
} = { forces: stillForces, createRenderer: null, createWorker: null };

export function registerGraphEngine(parts: Partial<typeof graphEngine>): void {
  Object.assign(graphEngine, parts);
}
