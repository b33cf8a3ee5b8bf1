// The layout worker: a module worker that lays out large graphs off the
// page's thread. All of its logic is in layoutLoop.ts.
import { createLayoutHandler } from "./layoutLoop";

const scope = self as unknown as {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};
const clock = typeof performance !== "undefined" && typeof performance.now === "function" ? () => performance.now() : () => 0;

const handle = createLayoutHandler({
  post: (message, transfer) => scope.postMessage(message, transfer),
  schedule: (step) => void setTimeout(step, 0),
  now: clock,
});
scope.onmessage = (e) => handle(e.data);
