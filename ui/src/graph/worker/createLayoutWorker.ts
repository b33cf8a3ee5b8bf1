// Starts the layout worker. The URL form lets the bundler emit the worker as
// its own hashed asset ("simWorker-<hash>.js") served from the app's origin.
import type { LayoutWorker } from "../layoutPort";

export function createLayoutWorker(): LayoutWorker {
  if (typeof Worker !== "function") throw new Error("workers are not available");
  return new Worker(new URL("./simWorker.ts", import.meta.url), { type: "module", name: "simWorker" }) as unknown as LayoutWorker;
}
