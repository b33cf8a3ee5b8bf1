// The layout worker: a module worker that lays out large graphs off the
// page's thread, with helper workers of its own for the many-body walks
// where the machine has cores to spare. All of its logic is in
// layoutLoop.ts.
import { createLayoutHandler, createWorkerLayout } from "./layoutLoop";
import { createManyBodyHelpers, helperCount, type HelperPort, type ManyBodyHelpers } from "./manyBodyShares";

const scope = self as unknown as {
  postMessage(message: unknown, transfer: Transferable[]): void;
  onmessage: ((e: MessageEvent) => void) | null;
};
const clock = typeof performance !== "undefined" && typeof performance.now === "function" ? () => performance.now() : () => 0;

function startHelpers(): ManyBodyHelpers | null {
  const cores = typeof navigator !== "undefined" ? (navigator.hardwareConcurrency ?? 0) : 0;
  const count = helperCount(cores);
  if (count === 0 || typeof Worker !== "function") return null;
  const ports: HelperPort[] = [];
  try {
    for (let h = 0; h < count; h++) {
      ports.push(new Worker(new URL("./manyBodyHelper.ts", import.meta.url), { type: "module", name: "manyBodyHelper" }) as unknown as HelperPort);
    }
  } catch {
    // without helpers the layout walks every node itself
    for (const port of ports) port.terminate();
    return null;
  }
  return createManyBodyHelpers(ports);
}

const handle = createLayoutHandler(
  {
    post: (message, transfer) => scope.postMessage(message, transfer),
    schedule: (step) => void setTimeout(step, 0),
    now: clock,
  },
  () => createWorkerLayout(startHelpers()),
);
scope.onmessage = (e) => handle(e.data);
