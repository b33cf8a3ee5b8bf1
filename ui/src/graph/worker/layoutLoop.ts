// The layout worker's message handler and tick loop, free of the worker
// global: posting, timers and the clock are handed in, so the handler runs
// the same under test as in the worker.
import type { WorkerOut } from "../layoutPort";
import { kernelLayout } from "./kernelLayout";
import type { ManyBodyHelpers } from "./manyBodyShares";
import type { ForceSettings } from "./layoutForces";
import { simulationLayout, type LayoutInput, type WorkerLayout } from "./workerLayout";

export interface LoopEnv {
  post(message: WorkerOut, transfer: Transferable[]): void;
  schedule(step: () => void): void;
  now(): number;
}

/** The kernels' flat layout where they run, with the helpers given; else the simulation object, and the helpers are let go. */
export function createWorkerLayout(helpers: ManyBodyHelpers | null = null): WorkerLayout {
  const layout = kernelLayout(helpers);
  if (layout) return layout;
  helpers?.close();
  return simulationLayout();
}

export const LARGE_GRAPH = 8000;
export const HUGE_GRAPH = 20000;
export const LARGE_ALPHA_DECAY = 0.03;
export const SMALL_ALPHA_DECAY = 0.0103;
export const POSITIONS_EVERY_MS = 45;
const GOLDEN_ANGLE = Math.PI * (3 - Math.sqrt(5));
const KICK_ANGLE = 2.399963;
const DRAG_ALPHA_TARGET = 0.06;
const SETTINGS_ALPHA = 0.15;

export const ticksPerStep = (n: number) => (n > HUGE_GRAPH ? 1 : n > LARGE_GRAPH ? 2 : 3);
export const alphaDecayFor = (n: number) => (n > LARGE_GRAPH ? LARGE_ALPHA_DECAY : SMALL_ALPHA_DECAY);

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const isIndex = (v: unknown, count: number): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0 && v < count;

export function createLayoutHandler(env: LoopEnv, makeLayout: () => WorkerLayout = () => createWorkerLayout()): (message: unknown) => void {
  // made on the first "init" and kept
  let sim: WorkerLayout | null = null;
  let generation = 0;
  let running = false;
  // Each start gets its own number, so a step left over from a stopped loop
  // cannot run beside the restarted one.
  let loopId = 0;
  let lastPositions = -Infinity;

  function postPositions() {
    const buf = new Float32Array(sim!.size() * 2);
    sim!.positions(buf);
    lastPositions = env.now();
    env.post({ type: "positions", generation, alpha: sim!.alpha(), buf }, [buf.buffer]);
  }

  // While a step waits for helpers, messages wait for it, so that each is
  // handled between two steps as ever.
  let busy = false;
  const waiting: unknown[] = [];

  function step(id: number) {
    if (!running || id !== loopId || !sim) return;
    const ticks = ticksPerStep(sim.size());
    if (!sim.tickAsync) {
      sim.tick(ticks);
      return stepped(id);
    }
    busy = true;
    sim.tickAsync(ticks, () => {
      busy = false;
      stepped(id);
      while (!busy && waiting.length) handle(waiting.shift());
    });
  }

  function stepped(id: number) {
    const settled = sim!.alpha() <= sim!.alphaMin();
    if (settled || env.now() - lastPositions >= POSITIONS_EVERY_MS) postPositions();
    if (settled) {
      running = false;
      env.post({ type: "settled", generation }, []);
    } else env.schedule(() => step(id));
  }

  function start() {
    if (running) return;
    running = true;
    lastPositions = -Infinity;
    const id = ++loopId;
    env.schedule(() => step(id));
  }

  function init(msg: Record<string, unknown>) {
    const list = Array.isArray(msg.nodes) ? (msg.nodes as { radius?: unknown; weight?: unknown }[]) : [];
    const settings = msg.settings as ForceSettings;
    const count = list.length;
    const R = 0.75 * Math.max(isNum(msg.width) ? msg.width : 0, isNum(msg.height) ? msg.height : 0, 800);
    generation = isNum(msg.generation) ? msg.generation : 0;
    const nodes: LayoutInput[] = list.map((n) => ({ radius: isNum(n.radius) ? n.radius : 0, weight: isNum(n.weight) ? n.weight : 0.12 }));
    const xs = new Float64Array(count);
    const ys = new Float64Array(count);
    for (let k = 0; k < count; k++) {
      const angle = k * GOLDEN_ANGLE;
      const dist = R * Math.sqrt((k + 0.5) / count);
      xs[k] = Math.cos(angle) * dist;
      ys[k] = Math.sin(angle) * dist;
    }
    // a link naming a node that is not in this message would stop the link force
    const pairs: number[] = [];
    const add = (source: unknown, target: unknown) => {
      if (isIndex(source, count) && isIndex(target, count)) pairs.push(source, target);
    };
    if (msg.links instanceof Int32Array) {
      const flat = msg.links;
      for (let k = 0; k + 1 < flat.length; k += 2) add(flat[k], flat[k + 1]);
    } else for (const l of Array.isArray(msg.links) ? (msg.links as { source?: unknown; target?: unknown }[]) : []) add(l.source, l.target);
    sim ??= makeLayout();
    sim.setGraph(nodes, xs, ys, Int32Array.from(pairs));
    sim.applySettings(settings);
    sim.setAlphaDecay(alphaDecayFor(count));
    if (msg.intro === true) {
      for (let k = 0; k < count; k++) {
        const angle = k * KICK_ANGLE;
        const len = (((k * 9301 + 49297) % 233280) / 233280) * 6;
        sim.push(k, Math.cos(angle) * len, Math.sin(angle) * len);
      }
    }
    sim.setAlpha(1);
    sim.setAlphaTarget(0);
    start();
  }

  function handle(message: unknown) {
    if (!message || typeof message !== "object") return;
    const msg = message as Record<string, unknown>;
    if (msg.type === "init") return init(msg);
    if (!sim) return;
    switch (msg.type) {
      case "settings":
        sim.applySettings(msg.settings as ForceSettings);
        sim.setAlpha(Math.max(sim.alpha(), SETTINGS_ALPHA));
        start();
        return;
      case "reheat":
        if (isNum(msg.alpha)) sim.setAlpha(Math.max(sim.alpha(), msg.alpha));
        start();
        return;
      case "fix": {
        if (!isIndex(msg.i, sim.size()) || !isNum(msg.x) || !isNum(msg.y)) return;
        sim.pin(msg.i, msg.x, msg.y);
        sim.setAlphaTarget(DRAG_ALPHA_TARGET);
        start();
        return;
      }
      case "release": {
        if (!isIndex(msg.i, sim.size())) return;
        sim.unpin(msg.i);
        sim.setAlphaTarget(0);
        return;
      }
      case "stop":
        running = false;
        return;
    }
  }

  return (message: unknown) => {
    if (busy) waiting.push(message);
    else handle(message);
  };
}
