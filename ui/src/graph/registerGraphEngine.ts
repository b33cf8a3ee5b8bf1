// Fills the graph view's engine with the layout forces, the layout worker and
// the WebGL renderer.
import { registerGraphEngine } from "./graphEngine";
import { createGraphRenderer } from "./webgl/graphRenderer";
import { createLayoutWorker } from "./worker/createLayoutWorker";
import { layoutForces } from "./worker/layoutForces";

registerGraphEngine({
  forces: layoutForces,
  createRenderer: createGraphRenderer,
  createWorker: typeof Worker === "function" ? createLayoutWorker : null,
});
