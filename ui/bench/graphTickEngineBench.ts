// One layout tick of a big graph in the program's engine: the layout's own
// forces against d3-force's stock forces given the same parameters (the same
// settings mapping, applied by name), over the same graph: 20,000 notes each
// linking to ten others, more often to the first. Each force is timed on its
// own. A page may start workers only from its own origin, so both run on the
// page's thread, side by side, a few ticks per call. "program_wasm" is the
// layout's forces with both of those that have one in their WebAssembly
// build, which neither uses by default.
import { forceCollide, forceLink, forceManyBody, forceSimulation, forceX, forceY, type Simulation } from "d3-force";
import { flowForce } from "../src/graph/worker/flowForce";
import { ALPHA_DECAY, VELOCITY_DECAY, applySettings, createSimulation, type LayoutNode } from "../src/graph/worker/layoutForces";
import { createKernels } from "../src/graph/worker/kernels/kernels";
import { alphaDecayFor } from "../src/graph/worker/layoutLoop";

const SETTINGS = { charge: -10.8, linkDistance: 337, linkStrength: 0.44, gravity: 0.21 };
export const FORCES = ["charge", "link", "x", "y", "collide", "flow"] as const;

type Link = { source: string | LayoutNode; target: string | LayoutNode };

function graph(notes: number, perNote: number): { nodes: LayoutNode[]; links: Link[] } {
  let seed = 11;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const links: Link[] = [];
  const degree = new Array<number>(notes).fill(0);
  for (let i = 0; i < notes; i++) {
    const targets = new Set([(i + 1) % notes]);
    while (targets.size < perNote) {
      const t = Math.floor(rand() ** 2 * notes);
      if (t !== i) targets.add(t);
    }
    for (const t of targets) {
      links.push({ source: `n${i}`, target: `n${t}` });
      degree[i]++;
      degree[t]++;
    }
  }
  const max = Math.max(...degree);
  const nodes = degree.map((c, i) => ({
    id: `n${i}`,
    radius: Math.max(3.2, Math.min(3.2 + c ** 0.62 * 2.4, 40)),
    weight: 0.12 + (c / max) ** 0.45 * 1.9,
  }));
  return { nodes, links };
}

type Sim = Simulation<LayoutNode, Link>;
interface Run {
  sim: Sim;
  forceMs: Record<string, number>;
  links: number;
}
const runs = new Map<string, Run>();

// Each force wrapped so that its time is added up; initialising passes through.
function timeForces(sim: Sim, forceMs: Record<string, number>): void {
  for (const name of FORCES) {
    const force = sim.force(name) as ((alpha: number) => void) & { initialize?: (...a: unknown[]) => void };
    if (!force) continue;
    forceMs[name] = 0;
    const timed = Object.assign(
      (alpha: number) => {
        const t = performance.now();
        force(alpha);
        forceMs[name] += performance.now() - t;
      },
      { initialize: (...a: unknown[]) => force.initialize?.(...a) },
    );
    sim.force(name, timed as never);
  }
}

export type TickEngine = "program" | "program_wasm" | "d3";

function build(engine: TickEngine, notes: number, perNote: number): Run {
  const { nodes, links } = graph(notes, perNote);
  let sim: Sim;
  if (engine !== "d3") {
    sim = createSimulation<LayoutNode, Link>(SETTINGS, engine === "program" ? {} : { kernels: true });
    sim.nodes(nodes);
    (sim.force("link") as unknown as { links(l: Link[]): unknown }).links(links);
  } else {
    sim = forceSimulation<LayoutNode, Link>(nodes)
      .stop()
      .alphaDecay(ALPHA_DECAY)
      .velocityDecay(VELOCITY_DECAY)
      .force("charge", forceManyBody<LayoutNode>())
      .force("link", forceLink<LayoutNode, Link>(links).id((d) => d.id))
      .force("x", forceX<LayoutNode>(0))
      .force("y", forceY<LayoutNode>(0))
      .force("collide", forceCollide<LayoutNode>())
      .force("flow", flowForce<LayoutNode>());
  }
  applySettings(sim, SETTINGS);
  sim.alphaDecay(alphaDecayFor(nodes.length));
  const forceMs: Record<string, number> = {};
  timeForces(sim, forceMs);
  return { sim, forceMs, links: links.length };
}

// Runs `ticks` more ticks of the engine's simulation (built on the first
// call), one at a time; answers each tick's time and the forces' totals so far.
export function measureGraphTickEngine(engine: TickEngine, notes: number, perNote: number, ticks: number) {
  const key = `${engine}:${notes}:${perNote}`;
  let run = runs.get(key);
  if (!run) runs.set(key, (run = build(engine, notes, perNote)));
  const tickMs: number[] = [];
  for (let i = 0; i < ticks; i++) {
    const t = performance.now();
    run.sim.tick(1);
    tickMs.push(performance.now() - t);
  }
  // whether this engine runs the forces' WebAssembly build at all
  const kernels = engine === "program_wasm" && createKernels() !== null;
  return { tickMs, forceMs: { ...run.forceMs }, nodes: notes, links: run.links, kernels };
}

export function releaseGraphTickEngine(): void {
  runs.clear();
}
