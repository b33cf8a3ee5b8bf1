import { describe, expect, it } from "vitest";
import type { WorkerOut } from "../layoutPort";
import { createLayoutHandler } from "./layoutLoop";
import { ManyBodyWalk, helperSums, MIN_SHARED } from "./manyBodyForce";
import { createManyBodyPool, type HelperAsk, type HelperPort } from "./manyBodyPool";

const SETTINGS = { charge: -10.8, linkDistance: 337, linkStrength: 0.44, gravity: 0.21 };
const NODES = MIN_SHARED + 500;

function graph(n: number) {
  return {
    type: "init",
    generation: 1,
    nodes: Array.from({ length: n }, (_, i) => ({ id: `n${i}`, radius: 3.2 + (i % 5), weight: 0.12 + (i % 3) * 0.3 })),
    links: Array.from({ length: 2 * n }, (_, i) => ({ source: i % n, target: (i * 7 + 1) % n })),
    settings: SETTINGS,
    width: 1200,
    height: 800,
    intro: true,
  };
}

// Helpers in this thread: a message is copied when posted, as between
// workers, and answered when the test delivers it.
function fakeHelpers(count: number) {
  const inbox: (() => void)[] = [];
  let asks = 0;
  const ports = Array.from({ length: count }, () => {
    const walk = new ManyBodyWalk();
    const port: HelperPort = {
      onmessage: null,
      onerror: null,
      postMessage(message) {
        const ask = structuredClone(message) as HelperAsk;
        asks++;
        inbox.push(() => port.onmessage?.({ data: { id: ask.id, reply: helperSums(walk, ask.request, ask.from, ask.to) } }));
      },
      terminate() {},
    };
    return port;
  });
  const deliver = () => {
    while (inbox.length) inbox.shift()!();
  };
  return { pool: createManyBodyPool(ports), ports, inbox, deliver, asks: () => asks };
}

function layout(helpers?: ReturnType<typeof fakeHelpers>) {
  const posted: WorkerOut[] = [];
  const queue: (() => void)[] = [];
  // every step posts its positions
  let clock = 0;
  const handle = createLayoutHandler({
    post: (msg) => posted.push(msg),
    schedule: (step) => void queue.push(step),
    now: () => (clock += 100),
    helpers: helpers?.pool,
  });
  // a step, and every answer it waits for
  const runSteps = (n: number) => {
    for (let i = 0; i < n && queue.length; i++) {
      queue.shift()!();
      helpers?.deliver();
    }
  };
  const positions = () => posted.filter((m) => m.type === "positions");
  const last = () => positions().at(-1)!;
  return { handle, queue, runSteps, last, positions };
}

describe("many-body walks shared with helper workers", () => {
  it("lay the graph out exactly as the layout worker alone does", () => {
    const alone = layout();
    const helpers = fakeHelpers(3);
    const shared = layout(helpers);
    alone.handle(graph(NODES));
    shared.handle(graph(NODES));
    alone.runSteps(6);
    shared.runSteps(6);
    expect(helpers.asks()).toBe(3 * 6 * 3);
    expect(shared.positions()).toHaveLength(6);
    expect(shared.last().alpha).toBe(alone.last().alpha);
    expect(Array.from(shared.last().buf)).toEqual(Array.from(alone.last().buf));
  });

  it("a settings change while the helpers are out is taken by the very next tick", () => {
    const alone = layout();
    const helpers = fakeHelpers(2);
    const shared = layout(helpers);
    alone.handle(graph(NODES));
    shared.handle(graph(NODES));
    alone.runSteps(3);
    shared.runSteps(3);
    const change = { type: "settings", settings: { ...SETTINGS, charge: -40 } };
    alone.handle(change);
    // the next step's first walks are out when the change comes
    shared.queue.shift()!();
    expect(helpers.inbox.length).toBe(2);
    shared.handle(change);
    helpers.deliver();
    alone.runSteps(4);
    shared.runSteps(3);
    expect(shared.positions()).toHaveLength(7);
    expect(Array.from(shared.last().buf)).toEqual(Array.from(alone.last().buf));
  });

  it("a helper that fails leaves the layout to go on alone, with the same result", () => {
    const alone = layout();
    const helpers = fakeHelpers(2);
    const shared = layout(helpers);
    alone.handle(graph(NODES));
    shared.handle(graph(NODES));
    alone.runSteps(2);
    shared.runSteps(1);
    shared.queue.shift()!();
    helpers.ports[1].onerror?.(new Event("error"));
    helpers.deliver();
    shared.runSteps(1);
    expect(helpers.pool.size).toBe(0);
    expect(shared.queue).toHaveLength(1);
    alone.runSteps(2);
    shared.runSteps(1);
    expect(Array.from(shared.last().buf)).toEqual(Array.from(alone.last().buf));
  });
});
