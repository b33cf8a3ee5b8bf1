// The layout worker's handler in Node at 50,000 nodes and 100,000 links: the
// time of one step (one tick at this size, with its positions message) and
// the time from "init" to "settled", steps scheduled as the worker
// schedules them (zero-delay timers).
import { createLayoutHandler } from "../src/graph/worker/layoutLoop";
import type { WorkerOut } from "../src/graph/layoutPort";

const SETTINGS = { charge: -10.8, linkDistance: 337, linkStrength: 0.44, gravity: 0.21 };

function initMessage(notes: number, links: number) {
  let seed = 4242;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  // link counts as the view would weigh them: a few hubs, many leaves
  const edges: { source: number; target: number }[] = [];
  const degree = new Array<number>(notes).fill(0);
  for (let i = 0; i < links; i++) {
    const a = i < notes ? i : Math.floor(rand() * notes);
    let b = Math.floor(rand() ** 2 * notes);
    if (b === a) b = (a + 1) % notes;
    edges.push({ source: a, target: b });
    degree[a]++;
    degree[b]++;
  }
  const max = Math.max(...degree);
  const nodes = degree.map((c, i) => ({
    id: `n${i}`,
    radius: Math.max(3.2, Math.min(3.2 + c ** 0.62 * 2.4, 40)),
    weight: 0.12 + (c / max) ** 0.45 * 1.9,
  }));
  return { type: "init", generation: 1, nodes, links: edges, settings: SETTINGS, width: 1200, height: 800, intro: true };
}

// Resolves with the step times (ms) and, unless `maxSteps` cut it short, the
// time to settle (s).
export function measureWorkerLayout(notes: number, links: number, maxSteps: number): Promise<{ stepMs: number[]; settleS: number | null; steps: number }> {
  const msg = initMessage(notes, links);
  return new Promise((resolve) => {
    const stepMs: number[] = [];
    let stop = () => {};
    const t0 = performance.now();
    const handle = createLayoutHandler({
      post: (m: WorkerOut) => {
        if (m.type !== "settled") return;
        const settleS = (performance.now() - t0) / 1000;
        // after the settling step has been counted
        queueMicrotask(() => resolve({ stepMs, settleS, steps: stepMs.length }));
      },
      schedule: (step) =>
        void setTimeout(() => {
          if (stepMs.length >= maxSteps) return stop();
          const t = performance.now();
          step();
          stepMs.push(performance.now() - t);
        }, 0),
      now: () => performance.now(),
    });
    stop = () => {
      handle({ type: "stop" });
      resolve({ stepMs, settleS: null, steps: stepMs.length });
    };
    handle(msg);
  });
}
