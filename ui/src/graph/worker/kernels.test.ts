import { forceSimulation, type SimulationNodeDatum } from "d3-force";
import { describe, expect, it } from "vitest";
import { collideForce } from "./collideForce";
import { layoutKernels } from "./kernels";
import { manyBodyForce } from "./manyBodyForce";

interface N extends SimulationNodeDatum {
  r: number;
}

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// A crowd with every fifth node stacked on another, so the walks jiggle.
function crowd(count: number, size: number): N[] {
  const rand = seeded(5);
  const nodes: N[] = Array.from({ length: count }, () => ({ x: (rand() - 0.5) * size, y: (rand() - 0.5) * size, vx: 0, vy: 0, r: 2 + rand() * rand() * 30 }));
  for (let i = 5; i < count; i += 5) {
    nodes[i].x = nodes[i - 3].x;
    nodes[i].y = nodes[i - 3].y;
  }
  return nodes;
}

const forces = {
  "many-body": (wasm: boolean) => manyBodyForce<N>(wasm ? layoutKernels() : null).strength((d) => -4 * d.r).distanceMin(1).distanceMax(360),
  collision: (wasm: boolean) => collideForce<N>(wasm ? layoutKernels() : null).radius((d) => d.r).strength(0.7),
  // both, as the layout runs them, the one reading what the other pushed
  both: null,
};

function run(name: keyof typeof forces, wasm: boolean, ticks: number): N[] {
  const nodes = crowd(1500, 700);
  const sim = forceSimulation(nodes).stop();
  if (name !== "collision") sim.force("charge", forces["many-body"](wasm));
  if (name !== "many-body") sim.force("collide", forces.collision(wasm));
  sim.tick(ticks);
  return nodes;
}

describe("the WebAssembly kernels", () => {
  it("load in this engine", () => {
    expect(layoutKernels()).not.toBeNull();
  });

  it.each(Object.keys(forces) as (keyof typeof forces)[])("%s: the same layout as the JavaScript walk, to the last bit, over coincident nodes", (name) => {
    const js = run(name, false, 25);
    const wasm = run(name, true, 25);
    expect(wasm.map((d) => [d.x, d.y, d.vx, d.vy])).toEqual(js.map((d) => [d.x, d.y, d.vx, d.vy]));
  });
});
