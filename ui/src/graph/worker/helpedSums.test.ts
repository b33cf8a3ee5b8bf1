import { forceSimulation, type Simulation, type SimulationNodeDatum } from "d3-force";
import { describe, expect, it } from "vitest";
import { ManyBodySums } from "./manyBodySums";
import { manyBodyForce, type PresummingForce } from "./manyBodyForce";
import { answerSum, type SumRequest } from "./sumJob";
import { createSumPool, type HelperLike } from "./sumPool";

interface N extends SimulationNodeDatum {
  s: number;
}

function seeded(seed: number) {
  return () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
}

// Scattered nodes with stacks of coincident ones and nodes that share one
// axis, so some pushes need the jiggle, and a few pinned.
function crowd(count: number): N[] {
  const rand = seeded(3);
  const nodes: N[] = Array.from({ length: count }, (_, i) => ({
    x: (rand() - 0.5) * 900,
    y: (rand() - 0.5) * 900,
    s: -5 - rand() * 60,
    ...(i % 37 === 0 ? { fx: 0, fy: 0 } : {}),
  }));
  for (let k = 0; k * 11 < count && k < 6; k++) nodes[k * 11] = { x: 40, y: -20, s: -30 };
  if (count > 5) nodes[5] = { x: 40, y: 200, s: -30 };
  return nodes;
}

// Helpers in this thread: each answers a message as a later task, from a
// copy of it, as a worker would; `broken` ones fail as a worker that did not
// load does, and a `slow` one answers only after that many other tasks.
function fakeHelpers(tasks: (() => void)[], broken: (k: number) => boolean = () => false, slow: (k: number) => number = () => 0) {
  let made = 0;
  const terminated: number[] = [];
  const spawn = (): HelperLike => {
    const k = made++;
    const sums = new ManyBodySums();
    const h: HelperLike = {
      onmessage: null,
      onerror: null,
      postMessage(message) {
        const req = structuredClone(message) as SumRequest;
        const reply = () => (broken(k) ? h.onerror?.(new Error("no script")) : h.onmessage?.({ data: structuredClone(answerSum(sums, req)) }));
        let wait = slow(k);
        const later = () => (wait-- > 0 ? tasks.push(later) : reply());
        tasks.push(later);
      },
      terminate: () => void terminated.push(k),
    };
    return h;
  };
  return { spawn, terminated };
}

function twins(nodes: N[], distanceMax = 360) {
  const make = (list: N[]) => {
    const f = manyBodyForce<N>().strength((d) => d.s).distanceMin(1).distanceMax(distanceMax);
    return forceSimulation(list).stop().force("charge", f) as Simulation<N, undefined>;
  };
  return { plain: make(nodes.map((d) => ({ ...d }))), helped: make(nodes.map((d) => ({ ...d }))) };
}

const nextAlpha = (sim: Simulation<N, undefined>) => sim.alpha() + (sim.alphaTarget() - sim.alpha()) * sim.alphaDecay();

const state = (sim: Simulation<N, undefined>) => sim.nodes().map((d) => [d.x, d.y, d.vx, d.vy]);

describe("many-body sums shared with helpers", () => {
  it.each([
    [1, 400, -1],
    [3, 400, -1],
    [2, 7, -1],
    [3, 1500, 1],
  ])("with %i helpers, %i nodes (helper %i slow): the same positions and velocities, bit for bit, tick after tick", (helpers, count, slowOne) => {
    const tasks: (() => void)[] = [];
    const t = twins(crowd(count));
    const pool = createSumPool(helpers, fakeHelpers(tasks, () => false, (k) => (k === slowOne ? 1000 : 0)).spawn, (f) => void tasks.push(f));
    const charge = t.helped.force("charge") as PresummingForce<N>;
    for (let tick = 0; tick < 12; tick++) {
      let done = false;
      let tasksToDone = 0;
      charge.presum(nextAlpha(t.helped), pool, () => (done = true));
      while (tasks.length) {
        tasks.shift()!();
        if (!done) tasksToDone++;
      }
      expect(done).toBe(true);
      // the slow helper's share is taken over long before its answer
      if (slowOne >= 0) expect(tasksToDone).toBeLessThan(100);
      t.helped.tick(1);
      t.plain.tick(1);
      expect(state(t.helped)).toEqual(state(t.plain));
    }
  });

  it("a helper that fails leaves its share to the layout's own thread, with the same result", () => {
    const tasks: (() => void)[] = [];
    const t = twins(crowd(300));
    const helpers = fakeHelpers(tasks, (k) => k === 1);
    const pool = createSumPool(3, helpers.spawn, (f) => void tasks.push(f));
    const charge = t.helped.force("charge") as PresummingForce<N>;
    let done = 0;
    charge.presum(nextAlpha(t.helped), pool, () => done++);
    while (tasks.length) tasks.shift()!();
    expect(done).toBe(1);
    expect(pool.broken).toBe(true);
    t.helped.tick(1);
    t.plain.tick(1);
    expect(state(t.helped)).toEqual(state(t.plain));
    // a broken pool answers at once with nothing, and the sums are still right
    charge.presum(nextAlpha(t.helped), pool, () => done++);
    expect(done).toBe(1);
    return Promise.resolve().then(() => {
      while (tasks.length) tasks.shift()!();
      expect(done).toBe(2);
      t.helped.tick(1);
      t.plain.tick(1);
      expect(state(t.helped)).toEqual(state(t.plain));
    });
  });

  it.each<[string, (sim: Simulation<N, undefined>) => void]>([
    ["new strengths", (sim) => (sim.force("charge") as PresummingForce<N>).strength((d) => d.s * 3)],
    ["a new cut-off", (sim) => (sim.force("charge") as PresummingForce<N>).distanceMax(90)],
    ["new nodes", (sim) => sim.nodes(sim.nodes().map((d) => ({ ...d, x: d.x! + 17 })))],
    ["another alpha", (sim) => sim.alpha(0.4)],
  ])("sums worked out before %s are not used", (_, change) => {
    const tasks: (() => void)[] = [];
    const t = twins(crowd(200));
    const pool = createSumPool(2, fakeHelpers(tasks).spawn, (f) => void tasks.push(f));
    (t.helped.force("charge") as PresummingForce<N>).presum(nextAlpha(t.helped), pool, () => {});
    while (tasks.length) tasks.shift()!();
    change(t.helped);
    change(t.plain);
    t.helped.tick(1);
    t.plain.tick(1);
    expect(state(t.helped)).toEqual(state(t.plain));
  });

  it("answers to an older job are dropped, and closing ends every helper and answers the job out with nothing", async () => {
    const tasks: (() => void)[] = [];
    const helpers = fakeHelpers(tasks);
    const pool = createSumPool(2, helpers.spawn, (f) => void tasks.push(f));
    const job = { n: 2, alpha: 0.5, limits: { distanceMin2: 1, distanceMax2: Infinity, theta2: 0.81 } };
    const fill = (state: Float64Array) => state.set([0, 10, 0, 0, 0, 0, 0, 0]);
    const strengths = Float64Array.of(-30, -30);
    const answers: string[] = [];
    const note = (job: string) => (k: number, out: Float64Array | null) => void answers.push(`${job} ${k} ${out ? "sums" : "nothing"}`);
    pool.sum(job, fill, strengths, note("first"));
    pool.sum(job, fill, strengths, note("second"));
    while (tasks.length) tasks.shift()!();
    expect(answers.sort()).toEqual(["second 0 sums", "second 1 sums"]);
    pool.sum(job, fill, strengths, note("third"));
    pool.close();
    expect(answers).toHaveLength(2);
    await Promise.resolve();
    while (tasks.length) tasks.shift()!();
    expect(answers.slice(2).sort()).toEqual(["third 0 nothing", "third 1 nothing"]);
    expect(helpers.terminated.sort()).toEqual([0, 1]);
  });

  it("sends each helper the arrays it handed back instead of new ones, while their size fits", () => {
    const seen: SumRequest[] = [];
    const sums = new ManyBodySums();
    const pool = createSumPool(1, () => {
      const h: HelperLike = {
        onmessage: null,
        onerror: null,
        // as a transfer would: the same arrays, no copies
        postMessage: (message) => void (seen.push(message as SumRequest), h.onmessage?.({ data: answerSum(sums, message as SumRequest) })),
        terminate: () => {},
      };
      return h;
    }, (f) => f());
    const limits = { distanceMin2: 1, distanceMax2: Infinity, theta2: 0.81 };
    const outs: (Float64Array | null)[] = [];
    const run = (n: number) =>
      pool.sum({ n, alpha: 0.5, limits }, (state) => state.fill(0).set([0, 0, 10, 20], 0), new Float64Array(n).fill(-30), (_, out) => void outs.push(out));
    run(4);
    run(4);
    run(6);
    expect(seen[1].state).toBe(seen[0].state);
    expect(seen[1].back).toBe(outs[0]);
    expect(outs[1]).toBe(outs[0]);
    // another graph's size gets arrays of its own
    expect(seen[2].state).not.toBe(seen[0].state);
    expect(seen[2].state).toHaveLength(24);
    expect(outs[2]).not.toBe(outs[0]);
  });

  it("a presum begun anew while one is still out leaves the new one's sums alone", () => {
    const tasks: (() => void)[] = [];
    const t = twins(crowd(1500));
    const pool = createSumPool(2, fakeHelpers(tasks, () => false, () => 1000).spawn, (f) => void tasks.push(f));
    const charge = t.helped.force("charge") as PresummingForce<N>;
    const finished: string[] = [];
    charge.presum(0.9, pool, () => finished.push("old"));
    for (let k = 0; k < 3; k++) tasks.shift()!();
    charge.presum(nextAlpha(t.helped), pool, () => finished.push("new"));
    while (tasks.length) tasks.shift()!();
    expect(finished).toEqual(["new"]);
    t.helped.tick(1);
    t.plain.tick(1);
    expect(state(t.helped)).toEqual(state(t.plain));
  });
});
