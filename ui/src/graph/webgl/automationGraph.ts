// What the end-to-end tests reach of the graph engine: the renderer on a
// canvas of their own and the layout worker as the app starts it.
export { createGraphRenderer } from "./graphRenderer";
export { createLayoutWorker } from "../worker/createLayoutWorker";
