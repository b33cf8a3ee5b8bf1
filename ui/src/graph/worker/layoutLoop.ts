// The layout worker's message handler and tick loop, free of the worker
// global: posting, timers and the clock are handed in, so the handler runs
// the same under test as in the worker.
import type { Simulation, SimulationLinkDatum } from "d3-force";
import type { WorkerOut } from "../layoutPort";
import { timeForces } from "./forceTimes";
import { applySettings, createSimulation, FORCE_NAMES, type ForceSettings, type LayoutNode } from "./layoutForces";
import type { LinkForce } from "./linkForce";
import type { PresummingForce } from "./manyBodyForce";
import type { SumPool } from "./sumPool";

export interface WorkerNode extends LayoutNode {
  radius: number;
  weight: number;
  title: string;
  path: string;
  linkCount: number;
  x: number;
  y: number;
  vx: number;
  vy: number;
}

type WorkerLink = SimulationLinkDatum<WorkerNode>;

export interface LoopEnv {
  post(message: WorkerOut, transfer: Transferable[]): void;
  schedule(step: () => void): void;
  now(): number;
  /** helpers for the many-body sums of a graph this big, null when it is not worth them or there are none */
  helpers?: (nodeCount: number) => SumPool | null;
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

const isEnd = (v: unknown, count: number): v is number => typeof v === "number" && Number.isInteger(v) && v >= 0 && v < count;

// The links as node numbers in pairs, without those naming a node that is
// not in this message (they would stop the link force). The flat array the
// page sends is kept as it is when all its ends are good, so the worker holds
// one copy of the links and no object per link.
export function linkEnds(links: unknown, count: number): Int32Array {
  if (links instanceof Int32Array) {
    let good = links.length % 2 === 0;
    for (let k = 0; good && k < links.length; k++) good = isEnd(links[k], count);
    if (good) return links;
    const kept: number[] = [];
    for (let k = 0; k + 1 < links.length; k += 2)
      if (isEnd(links[k], count) && isEnd(links[k + 1], count)) kept.push(links[k], links[k + 1]);
    return Int32Array.from(kept);
  }
  const kept: number[] = [];
  for (const l of Array.isArray(links) ? (links as { source?: unknown; target?: unknown }[]) : [])
    if (l && isEnd(l.source, count) && isEnd(l.target, count)) kept.push(l.source, l.target);
  return Int32Array.from(kept);
}

export function createLayoutHandler(env: LoopEnv): (message: unknown) => void {
  let sim: Simulation<WorkerNode, WorkerLink> | null = null;
  let nodes: WorkerNode[] = [];
  let generation = 0;
  let running = false;
  // Each start gets its own number, so a step left over from a stopped loop
  // cannot run beside the restarted one.
  let loopId = 0;
  let lastPositions = -Infinity;
  // position buffers the page has read and handed back, filled again rather
  // than made anew: a big graph's layout sends hundreds of them, and each
  // new one would be the page's garbage until its next collection
  let spare: Float32Array[] = [];
  // each force's time and the ticks since the init, once an init asked for them
  let forceMs: Record<string, number> | null = null;
  let ticks = 0;
  let helpedTicks = 0;
  // the many-body helpers, while a big graph's layout runs; once they have
  // failed the sums stay in this thread
  let pool: SumPool | null = null;
  let helpersFailed = false;

  function helpersFor(count: number): SumPool | null {
    if (!env.helpers || helpersFailed) return null;
    if (pool?.broken) {
      dropHelpers();
      helpersFailed = true;
      return null;
    }
    pool ??= env.helpers(count);
    return pool;
  }

  // each helper holds an engine of its own; none is kept while the layout rests
  function dropHelpers() {
    pool?.close();
    pool = null;
  }

  function postPositions() {
    const buf = spare.pop() ?? new Float32Array(nodes.length * 2);
    nodes.forEach((n, i) => {
      buf[i * 2] = n.x;
      buf[i * 2 + 1] = n.y;
    });
    lastPositions = env.now();
    env.post({ type: "positions", generation, alpha: sim!.alpha(), buf }, [buf.buffer]);
  }

  // Advances the simulation by `left` ticks, then calls `then`. With helpers
  // each tick waits for its many-body sums, worked out beforehand for the
  // alpha the tick will have; messages that come meanwhile are handled
  // between, as between two steps.
  function advance(s: Simulation<WorkerNode, WorkerLink>, id: number, left: number, then: () => void) {
    const helpers = helpersFor(nodes.length);
    const charge = s.force("charge") as PresummingForce<WorkerNode> | undefined;
    if (!helpers || typeof charge?.presum !== "function") {
      s.tick(left);
      ticks += left;
      return then();
    }
    const started = forceMs ? env.now() : 0;
    const alpha = s.alpha() + (s.alphaTarget() - s.alpha()) * s.alphaDecay();
    charge.presum(alpha, helpers, () => {
      if (!running || id !== loopId || sim !== s) return;
      if (forceMs) forceMs.charge += env.now() - started;
      if (!helpers.broken) helpedTicks++;
      s.tick(1);
      ticks++;
      if (left > 1) advance(s, id, left - 1, then);
      else then();
    });
  }

  function step(id: number) {
    if (!running || id !== loopId || !sim) return;
    const s = sim;
    advance(s, id, ticksPerStep(nodes.length), () => {
      const settled = s.alpha() <= s.alphaMin();
      if (settled || env.now() - lastPositions >= POSITIONS_EVERY_MS) postPositions();
      if (settled) {
        running = false;
        dropHelpers();
        env.post(forceMs ? { type: "settled", generation, forceMs: { ...forceMs }, ticks, helpedTicks } : { type: "settled", generation }, []);
      } else env.schedule(() => step(id));
    });
  }

  function start() {
    if (running) return;
    running = true;
    lastPositions = -Infinity;
    const id = ++loopId;
    env.schedule(() => step(id));
  }

  function init(msg: Record<string, unknown>) {
    const list = Array.isArray(msg.nodes) ? (msg.nodes as { id?: unknown; radius?: unknown; weight?: unknown }[]) : [];
    const settings = msg.settings as ForceSettings;
    const count = list.length;
    const R = 0.75 * Math.max(isNum(msg.width) ? msg.width : 0, isNum(msg.height) ? msg.height : 0, 800);
    generation = isNum(msg.generation) ? msg.generation : 0;
    spare = [];
    // whether this graph is worth helpers is decided anew
    dropHelpers();
    nodes = list.map((n, k) => {
      const angle = k * GOLDEN_ANGLE;
      const dist = R * Math.sqrt((k + 0.5) / count);
      return {
        id: String(n.id),
        radius: isNum(n.radius) ? n.radius : 0,
        weight: isNum(n.weight) ? n.weight : 0.12,
        title: "",
        path: "",
        linkCount: 0,
        x: Math.cos(angle) * dist,
        y: Math.sin(angle) * dist,
        vx: 0,
        vy: 0,
        fx: null,
        fy: null,
      };
    });
    if (!sim) sim = createSimulation<WorkerNode, WorkerLink>(settings);
    if (msg.timeForces === true && !forceMs) forceMs = timeForces(sim, FORCE_NAMES);
    if (forceMs) for (const name of Object.keys(forceMs)) forceMs[name] = 0;
    ticks = 0;
    helpedTicks = 0;
    sim.nodes(nodes);
    (sim.force("link") as LinkForce<WorkerNode, WorkerLink>).ends(linkEnds(msg.links, count));
    applySettings(sim, settings);
    sim.alphaDecay(alphaDecayFor(count));
    if (msg.intro === true) {
      nodes.forEach((n, k) => {
        const angle = k * KICK_ANGLE;
        const len = (((k * 9301 + 49297) % 233280) / 233280) * 6;
        n.vx += Math.cos(angle) * len;
        n.vy += Math.sin(angle) * len;
      });
    }
    sim.alpha(1).alphaTarget(0);
    start();
  }

  return (message: unknown) => {
    if (!message || typeof message !== "object") return;
    const msg = message as Record<string, unknown>;
    if (msg.type === "init") return init(msg);
    if (msg.type === "recycle") {
      // only a buffer of this graph's size, and no more than the page can hold at once
      if (msg.buf instanceof Float32Array && msg.buf.length === nodes.length * 2 && spare.length < 2) spare.push(msg.buf);
      return;
    }
    if (!sim) return;
    switch (msg.type) {
      case "settings":
        applySettings(sim, msg.settings as ForceSettings);
        sim.alpha(Math.max(sim.alpha(), SETTINGS_ALPHA));
        start();
        return;
      case "reheat":
        if (isNum(msg.alpha)) sim.alpha(Math.max(sim.alpha(), msg.alpha));
        start();
        return;
      case "fix": {
        const node = isNum(msg.i) ? nodes[msg.i] : undefined;
        if (!node || !isNum(msg.x) || !isNum(msg.y)) return;
        node.fx = msg.x;
        node.fy = msg.y;
        sim.alphaTarget(DRAG_ALPHA_TARGET);
        start();
        return;
      }
      case "release": {
        const node = isNum(msg.i) ? nodes[msg.i] : undefined;
        if (!node) return;
        node.fx = null;
        node.fy = null;
        sim.alphaTarget(0);
        return;
      }
      case "stop":
        running = false;
        dropHelpers();
        return;
    }
  };
}
