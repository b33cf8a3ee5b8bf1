// What the end-to-end tests reach of the graph engine: the renderer on a
// canvas of their own, the layout worker as the app starts it, and the
// worker's handler to run in the page beside it.
export { createGraphRenderer } from "./graphRenderer";
export { createLayoutWorker } from "../worker/createLayoutWorker";
export { createLayoutHandler } from "../worker/layoutLoop";
