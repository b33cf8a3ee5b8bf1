// The measurements of pure code, run in Node.
export { measureRefreshTree } from "./refreshTreeBench";
export { measureGraphLayout } from "./graphBench";
export { measureWorkerLayout } from "./graphWorkerBench";
export { measureGraphTickEngine, releaseGraphTickEngine } from "./graphTickEngineBench";
