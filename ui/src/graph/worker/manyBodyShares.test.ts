import { describe, expect, it } from "vitest";
import type { WorkerOut } from "../layoutPort";
import { kernelLayout } from "./kernelLayout";
import { createManyBodyShareKernel } from "./kernels/kernels";
import { createLayoutHandler } from "./layoutLoop";
import { answerShare, createManyBodyHelpers, type HelperPort, type ShareAsk } from "./manyBodyShares";
import { simulationLayout, type WorkerLayout } from "./workerLayout";

const SETTINGS = { charge: -10.8, linkDistance: 60, linkStrength: 0.44, gravity: 0.21 };

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// Helpers in this thread: each answers (or fails) when the test runs its
// queue, as a helper worker answers when its message arrives.
type Mode = "answers" | "fails" | "fails on its second ask";
function helpers(modes: Mode[], queue: (() => void)[]) {
  const ports = modes.map((mode): HelperPort => {
    const kernel = createManyBodyShareKernel()!;
    let asks = 0;
    const port: HelperPort = {
      onmessage: null,
      onerror: null,
      postMessage(message) {
        asks++;
        const fail = mode === "fails" || (mode === "fails on its second ask" && asks === 2);
        queue.push(() => (fail ? port.onerror?.(new Error("helper gone")) : port.onmessage?.({ data: answerShare(kernel, message as ShareAsk) })));
      },
      terminate() {},
    };
    return port;
  });
  return createManyBodyHelpers(ports);
}

function graph(count: number, seed: number) {
  const rand = seeded(seed);
  const nodes = Array.from({ length: count }, (_, i) => ({ radius: i % 9 === 0 ? 0 : 3.2 + rand() * 20, weight: 0.12 + rand() }));
  const xs = Float64Array.from(nodes, () => (rand() - 0.5) * 700);
  const ys = Float64Array.from(nodes, () => (rand() - 0.5) * 700);
  // a few nodes on one spot, whose pushes need the jiggle
  for (const i of [5, 6, 7]) (xs[i] = 10), (ys[i] = -10);
  const links = Int32Array.from({ length: 2 * count }, () => Math.floor(rand() * count));
  return { nodes, xs, ys, links };
}

function positions(l: WorkerLayout): Float64Array {
  const out = new Float64Array(2 * l.size());
  l.positions(out);
  return out;
}

function start(l: WorkerLayout, g: ReturnType<typeof graph>) {
  l.setGraph(g.nodes, g.xs, g.ys, g.links);
  l.applySettings(SETTINGS);
  l.setAlphaDecay(0.03);
  l.setAlpha(1);
  l.setAlphaTarget(0);
}

describe("many-body helpers", () => {
  it.each<[string, Mode[]]>([
    ["three helpers", ["answers", "answers", "answers"]],
    ["one helper", ["answers"]],
    ["a helper that fails at once, its share walked by the layout", ["answers", "fails"]],
    ["a helper that fails later", ["fails on its second ask", "answers"]],
  ])("%s: the layout comes out bit for bit as the simulation object's", (_, modes) => {
    const queue: (() => void)[] = [];
    const shared = kernelLayout(helpers(modes, queue), 0)!;
    const alone = simulationLayout(false);
    const g = graph(300, 4);
    start(shared, g);
    start(alone, g);
    for (let step = 0; step < 25; step++) {
      let done = false;
      shared.tickAsync!(2, () => (done = true));
      // the tick waits for the helpers' answers
      if (step === 0) expect(done).toBe(false);
      while (queue.length) queue.shift()!();
      expect(done).toBe(true);
      alone.tick(2);
    }
    expect(shared.alpha()).toBe(alone.alpha());
    expect(positions(shared)).toEqual(positions(alone));
    const moved = positions(alone).some((v, i) => Math.abs(v - (i & 1 ? g.ys : g.xs)[i >> 1]) > 1);
    expect(moved).toBe(true);
  });

  it("the worker's loop handles a message that comes while a step waits after that step, as without helpers", () => {
    const run = (withHelpers: boolean) => {
      const posted: WorkerOut[] = [];
      const steps: (() => void)[] = [];
      const answers: (() => void)[] = [];
      let clock = 0;
      const handle = createLayoutHandler(
        { post: (m) => posted.push(m), schedule: (s) => void steps.push(s), now: () => (clock += 50) },
        () => (withHelpers ? kernelLayout(helpers(["answers", "answers"], answers), 0)! : simulationLayout(false)),
      );
      const rand = seeded(9);
      const nodes = Array.from({ length: 200 }, () => ({ id: "n", radius: 2 + rand() * 10, weight: 0.5 }));
      handle({ type: "init", generation: 3, nodes, links: [], settings: SETTINGS, width: 1200, height: 800, intro: true });
      for (let k = 0; k < 6; k++) {
        steps.shift()!();
        // a pin, a settings change and a stop while the helpers work
        if (k === 2) handle({ type: "fix", i: 4, x: 30, y: 30 });
        if (k === 3) handle({ type: "settings", settings: { ...SETTINGS, charge: -40 } });
        if (k === 5) handle({ type: "stop" });
        while (answers.length) answers.shift()!();
      }
      // the step left over from before the stop does nothing
      while (steps.length) steps.shift()!();
      return posted;
    };
    const shared = run(true);
    const alone = run(false);
    expect(shared).toEqual(alone);
    expect(shared.filter((m) => m.type === "positions")).toHaveLength(6);
  });
});
