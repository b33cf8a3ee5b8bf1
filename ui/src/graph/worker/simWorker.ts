// The layout worker: a module worker that lays out large graphs off the
// page's thread. All of its logic is in layoutLoop.ts.
import { createLayoutHandler } from "./layoutLoop";
import { createSumPool, HELPED_GRAPH, helpersFor, type HelperLike } from "./sumPool";

const scope = self as unknown as {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
  navigator?: { hardwareConcurrency?: number };
};
const clock = typeof performance !== "undefined" && typeof performance.now === "function" ? () => performance.now() : () => 0;

const helperCount = helpersFor(scope.navigator?.hardwareConcurrency ?? 1);
let cannotSpawn = typeof Worker !== "function";

// A task of its own, soon: zero-delay timers in a busy loop come late.
function deferrer(): (then: () => void) => void {
  if (typeof MessageChannel !== "function") return (then) => void setTimeout(then, 0);
  const channel = new MessageChannel();
  const queue: (() => void)[] = [];
  channel.port1.onmessage = () => queue.shift()?.();
  return (then) => {
    queue.push(then);
    channel.port2.postMessage(0);
  };
}
const defer = deferrer();

function helpers(nodeCount: number) {
  if (cannotSpawn || helperCount < 1 || nodeCount < HELPED_GRAPH) return null;
  try {
    return createSumPool(
      helperCount,
      () => new Worker(new URL("./manyBodyHelper.ts", import.meta.url), { type: "module", name: "manyBodyHelper" }) as unknown as HelperLike,
      defer,
    );
  } catch {
    cannotSpawn = true;
    return null;
  }
}

const handle = createLayoutHandler({
  post: (message, transfer) => scope.postMessage(message, transfer),
  schedule: (step) => void setTimeout(step, 0),
  now: clock,
  helpers,
});
scope.onmessage = (e) => handle(e.data);
