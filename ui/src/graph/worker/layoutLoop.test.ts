import { describe, expect, it } from "vitest";
import type { WorkerOut } from "../layoutPort";
import { createLayoutHandler, linkEnds } from "./layoutLoop";
import { ManyBodySums } from "./manyBodySums";
import { answerSum, type SumRequest } from "./sumJob";
import { createSumPool, type HelperLike, type SumPool } from "./sumPool";

const SETTINGS = { charge: -10.8, linkDistance: 337, linkStrength: 0.44, gravity: 0.21 };

// The worker's surroundings: posted messages, pending zero-delay steps and a
// clock that the test moves.
function harness(helpers?: (queue: (() => void)[]) => (nodeCount: number) => SumPool | null) {
  const posted: { msg: WorkerOut; transfer: Transferable[] }[] = [];
  const queue: (() => void)[] = [];
  let clock = 1000;
  const handle = createLayoutHandler({
    post: (msg, transfer) => posted.push({ msg, transfer }),
    schedule: (step) => void queue.push(step),
    now: () => clock,
    helpers: helpers?.(queue),
  });
  const runSteps = (n: number, msPerStep = 0) => {
    for (let i = 0; i < n && queue.length; i++) {
      clock += msPerStep;
      queue.shift()!();
    }
  };
  const runUntilIdle = (limit = 5000, msPerStep = 0) => {
    let steps = 0;
    while (queue.length && steps < limit) {
      clock += msPerStep;
      queue.shift()!();
      steps++;
    }
    return steps;
  };
  const of = <T extends WorkerOut["type"]>(type: T) =>
    posted.map((p) => p.msg).filter((m): m is Extract<WorkerOut, { type: T }> => m.type === type);
  return { handle, posted, queue, runSteps, runUntilIdle, of };
}

// Many-body helpers in this thread, answering from a copy of each message as
// a later task; the first helper of each pool fails when `failing` is set.
// `pools` counts the pools asked for and `ended` the helpers terminated.
function helperPools(size: number, failing = false) {
  const tally = { pools: 0, ended: 0, sizes: [] as number[] };
  const make = (queue: (() => void)[]) => (nodeCount: number) => {
    tally.pools++;
    tally.sizes.push(nodeCount);
    let k = 0;
    const defer = (then: () => void) => void queue.push(then);
    return createSumPool(size, () => {
      const sums = new ManyBodySums();
      const bad = failing && k++ === 0;
      const h: HelperLike = {
        onmessage: null,
        onerror: null,
        postMessage(message) {
          const req = structuredClone(message) as SumRequest;
          queue.push(() => (bad ? h.onerror?.(new Error("no script")) : h.onmessage?.({ data: structuredClone(answerSum(sums, req)) })));
        },
        terminate: () => void tally.ended++,
      };
      return h;
    }, defer);
  };
  return { make, tally };
}

function graph(n: number, links = 0, generation = 1, intro = false) {
  return {
    type: "init",
    generation,
    nodes: Array.from({ length: n }, (_, i) => ({ id: `n${i}`, radius: 3.2 + (i % 5), weight: 0.12 + (i % 3) * 0.3 })),
    links: Array.from({ length: links }, (_, i) => ({ source: i % n, target: (i * 7 + 1) % n })),
    settings: SETTINGS,
    width: 1200,
    height: 800,
    intro,
  };
}

describe("layout worker loop", () => {
  // One step, read back through the alpha of the first positions message:
  // alpha after t ticks at decay d is (1 - d)^t.
  it.each([
    [8000, 0.0103, 3],
    [8001, 0.03, 2],
    [20001, 0.03, 1],
  ])("at %i nodes cools by %f with %i ticks per step", (n, decay, ticks) => {
    const w = harness();
    w.handle(graph(n, n));
    expect(w.queue).toHaveLength(1);
    w.runSteps(1);
    const [first] = w.of("positions");
    expect(first.alpha).toBeCloseTo((1 - decay) ** ticks, 10);
    expect(first.buf).toHaveLength(2 * n);
  });

  it("settles after the ticks its cooling allows and reports the final positions first", () => {
    const w = harness();
    w.handle(graph(30, 40));
    const steps = w.runUntilIdle();
    // 668 ticks at 0.0103, three ticks per step
    expect(steps).toBe(Math.ceil(668 / 3));
    const types = w.posted.map((p) => p.msg.type);
    expect(types.slice(-2)).toEqual(["positions", "settled"]);
    expect(w.of("positions").at(-1)!.alpha).toBeLessThanOrEqual(0.001);
    expect(w.queue).toHaveLength(0);
  });

  it("an init that asks for the forces' times reports them with settled, and the layout moves as without the timers", () => {
    const run = (ask: boolean) => {
      const w = harness();
      w.handle({ ...graph(30, 40), timeForces: ask });
      w.runSteps(20);
      // settings reach the forces through their timers
      w.handle({ type: "settings", settings: { ...SETTINGS, charge: -200, linkDistance: 80 } });
      return Object.assign(w, { steps: 20 + w.runUntilIdle() });
    };
    const timed = run(true);
    const plain = run(false);
    expect(Array.from(timed.of("positions").at(-1)!.buf)).toEqual(Array.from(plain.of("positions").at(-1)!.buf));
    expect(plain.of("settled")[0]).toEqual({ type: "settled", generation: 1 });
    const settled = timed.of("settled")[0];
    expect(Object.keys(settled.forceMs!).sort()).toEqual(["charge", "collide", "flow", "link", "x", "y"]);
    Object.values(settled.forceMs!).forEach((ms) => expect(ms).toBeGreaterThanOrEqual(0));
    // three ticks a step at this size
    expect(settled.ticks).toBe(3 * timed.steps);
    // a new init starts the count again
    timed.handle(graph(30, 40, 2));
    const steps = timed.runUntilIdle();
    expect(timed.of("settled")[1].ticks).toBe(3 * steps);
  });

  it("fills a buffer the page handed back instead of a new one, only one of the graph's size", () => {
    const w = harness();
    w.handle(graph(30, 40));
    w.runSteps(1);
    const first = w.of("positions")[0].buf;
    w.handle({ type: "recycle", buf: first });
    w.runSteps(1, 50);
    const second = w.of("positions")[1].buf;
    expect(second).toBe(first);
    expect(Array.from(second).every(Number.isFinite)).toBe(true);
    w.handle({ type: "recycle", buf: new Float32Array(10) });
    w.runSteps(1, 50);
    expect(w.of("positions")[2].buf).toHaveLength(60);
    // a new graph takes none of the last one's buffers
    w.handle({ type: "recycle", buf: w.of("positions")[2].buf });
    w.handle(graph(30, 40, 2));
    w.runSteps(1, 50);
    expect(w.of("positions").at(-1)!.buf).not.toBe(w.of("positions")[2].buf);
  });

  it("lays out a graph without links and still settles", () => {
    const w = harness();
    w.handle(graph(50, 0));
    w.runUntilIdle();
    expect(w.of("settled")).toEqual([{ type: "settled", generation: 1 }]);
    const buf = w.of("positions").at(-1)!.buf;
    expect([...buf].every(Number.isFinite)).toBe(true);
  });

  it("starts every init on the sunflower spiral of radius 900", () => {
    const w = harness();
    w.handle(graph(100));
    w.runSteps(1);
    // three ticks at a kept velocity of 0.3 move a node only a little off
    // its place at R·√((k + 0.5) / N)
    const buf = w.of("positions")[0].buf;
    expect(Math.hypot(buf[198], buf[199]) / (900 * Math.sqrt(99.5 / 100))).toBeCloseTo(1, 1);
    expect(Math.hypot(buf[0], buf[1]) / (900 * Math.sqrt(0.5 / 100))).toBeCloseTo(1, 0);
  });

  it("sends positions at most every 45 ms while running, in a transferred buffer", () => {
    const w = harness();
    w.handle(graph(40, 40));
    w.runSteps(11, 10); // 10 ms a step
    const sent = w.posted.filter((p) => p.msg.type === "positions");
    // the first step reports at once, then every fifth step (50 ms >= 45 ms, 40 ms is not)
    expect(sent).toHaveLength(3);
    for (const { msg, transfer } of sent) {
      const buf = (msg as Extract<WorkerOut, { type: "positions" }>).buf;
      expect(buf).toBeInstanceOf(Float32Array);
      expect(buf).toHaveLength(80);
      expect(transfer).toEqual([buf.buffer]);
    }
  });

  it("fix keeps a settled layout running at its pin until release, and release alone never restarts", () => {
    const w = harness();
    w.handle(graph(20, 20));
    w.runUntilIdle();
    expect(w.of("settled")).toHaveLength(1);

    w.handle({ type: "release", i: 3 });
    expect(w.queue).toHaveLength(0);

    w.handle({ type: "fix", i: 3, x: 123, y: -45 });
    expect(w.queue).toHaveLength(1);
    w.runSteps(1000, 50);
    expect(w.of("settled")).toHaveLength(1); // still running while pinned
    const pinned = w.of("positions").at(-1)!;
    expect(pinned.alpha).toBeGreaterThan(0.05);
    expect([pinned.buf[6], pinned.buf[7]]).toEqual([123, -45]);

    w.handle({ type: "release", i: 3 });
    w.runUntilIdle();
    expect(w.of("settled")).toHaveLength(2);

    // released: the node is free again, and after it settles a release starts nothing
    w.handle({ type: "release", i: 3 });
    expect(w.queue).toHaveLength(0);
  });

  it("stop ends the loop before its next step; settings restarts it with alpha of at least 0.15", () => {
    const w = harness();
    w.handle(graph(20, 20));
    w.runUntilIdle();
    w.handle({ type: "reheat", alpha: 0.5 });
    w.runSteps(3);
    w.handle({ type: "stop" });
    const before = w.posted.length;
    w.runUntilIdle();
    expect(w.posted.length).toBe(before); // the pending step did nothing

    w.handle({ type: "settings", settings: { ...SETTINGS, charge: -200 } });
    expect(w.queue).toHaveLength(1); // one loop, not two
    w.runSteps(1);
    const alpha = w.of("positions").at(-1)!.alpha;
    // alpha was raised to at least 0.15, then cooled by three ticks
    expect(alpha).toBeGreaterThanOrEqual(0.15 * (1 - 0.0103) ** 3 - 1e-9);
  });

  it("a stopped loop restarted before its stale step fires runs one chain only", () => {
    const w = harness();
    w.handle(graph(20, 20));
    w.handle({ type: "stop" });
    w.handle({ type: "reheat", alpha: 1 });
    expect(w.queue).toHaveLength(2);
    w.runSteps(2);
    expect(w.queue).toHaveLength(1);
  });

  it("a new init while running continues in the same loop with the new nodes and generation", () => {
    const w = harness();
    w.handle(graph(30, 30, 1));
    w.runSteps(5);
    w.handle(graph(12, 12, 2));
    expect(w.queue).toHaveLength(1);
    w.runUntilIdle();
    const after = w.posted.slice(w.posted.findIndex((p) => p.msg.generation === 2)).map((p) => p.msg);
    expect(after.length).toBeGreaterThan(1);
    expect(after.every((m) => m.generation === 2)).toBe(true);
    for (const m of after) if (m.type === "positions") expect(m.buf).toHaveLength(24);
    expect(w.of("settled")).toEqual([{ type: "settled", generation: 2 }]);
  });

  it("ignores messages before the first init, unknown types, bad indices and links to missing nodes", () => {
    const w = harness();
    for (const m of [{ type: "settings", settings: SETTINGS }, { type: "reheat", alpha: 1 }, { type: "fix", i: 0, x: 1, y: 1 }, { type: "release", i: 0 }, null, 7])
      w.handle(m);
    expect(w.queue).toHaveLength(0);
    w.handle({ ...graph(5), links: [{ source: 0, target: 9 }, { source: 1, target: 2 }, { source: "a", target: 1 }] });
    w.runUntilIdle();
    w.handle({ type: "fix", i: 5, x: 0, y: 0 });
    w.handle({ type: "wobble" });
    expect(w.queue).toHaveLength(0);
    expect(w.of("settled")).toHaveLength(1);
  });

  it("links sent flat, as node numbers in pairs, lay out as the same links sent as objects, bad ends dropped alike", () => {
    const objects = harness();
    const flat = harness();
    const links = [
      { source: 0, target: 1 },
      { source: 2, target: 9 },
      { source: 3, target: 4 },
      { source: 4, target: 0 },
    ];
    objects.handle({ ...graph(6), links });
    flat.handle({ ...graph(6), links: Int32Array.from(links.flatMap((l) => [l.source, l.target])) });
    objects.runUntilIdle();
    flat.runUntilIdle();
    expect(Array.from(flat.of("positions").at(-1)!.buf)).toEqual(Array.from(objects.of("positions").at(-1)!.buf));
    // and the links pull: without them the layout differs
    const none = harness();
    none.handle(graph(6));
    none.runUntilIdle();
    expect(Array.from(none.of("positions").at(-1)!.buf)).not.toEqual(Array.from(flat.of("positions").at(-1)!.buf));
  });

  it("keeps the page's flat links as they came when every end is good, and drops links with a bad end", () => {
    const good = Int32Array.of(0, 1, 2, 0, 2, 2);
    expect(linkEnds(good, 3)).toBe(good);
    const cases: [unknown, number[]][] = [
      [Int32Array.of(0, 1, 2, 3, 1), [0, 1]],
      [Int32Array.of(0, -1, 2, 1), [2, 1]],
      [Int32Array.of(3, 0), []],
      [[{ source: 0, target: 2 }, { source: 1.5, target: 0 }, { source: "1", target: 0 }, null, { source: 2 }, { source: 1, target: 1 }], [0, 2, 1, 1]],
      [undefined, []],
    ];
    for (const [links, kept] of cases) expect(Array.from(linkEnds(links, 3))).toEqual(kept);
  });

  it("the intro kick gives nodes a start velocity", () => {
    const plain = harness();
    const kicked = harness();
    plain.handle(graph(10, 0, 1, false));
    kicked.handle(graph(10, 0, 1, true));
    plain.runSteps(1);
    kicked.runSteps(1);
    const a = plain.of("positions")[0].buf;
    const b = kicked.of("positions")[0].buf;
    // node 0's kick has length 49297/233280·6 ≈ 1.27 along angle 0
    expect(b[0] - a[0]).toBeGreaterThan(0.3);
    expect(Math.abs(b[1] - a[1])).toBeLessThan(1e-3);
  });

  it.each([
    ["helpers that answer", false],
    ["a helper that fails", true],
  ])("with %s the layout is the one without, bit for bit, and no helper outlives it", (_, failing) => {
    const plain = harness();
    const helped = helperPools(2, failing);
    const w = harness(helped.make);
    for (const h of [plain, w]) {
      h.handle({ ...graph(300, 400, 1, true), timeForces: true });
      h.runUntilIdle(20000);
      h.handle({ type: "settings", settings: { ...SETTINGS, charge: -40 } });
      h.runUntilIdle(20000);
    }
    expect(Array.from(w.of("positions").at(-1)!.buf)).toEqual(Array.from(plain.of("positions").at(-1)!.buf));
    expect(w.of("settled").map((m) => m.ticks)).toEqual(plain.of("settled").map((m) => m.ticks));
    // every tick's sums were shared, or after the failure none
    expect(w.of("settled").map((m) => m.helpedTicks)).toEqual(w.of("settled").map((m) => (failing ? 0 : m.ticks)));
    expect(plain.of("settled").map((m) => m.helpedTicks)).toEqual([0, 0]);
    // once failed, the sums stay in the layout's own thread
    expect(helped.tally).toMatchObject({ pools: failing ? 1 : 2, ended: failing ? 2 : 4, sizes: failing ? [300] : [300, 300] });
    // a drag starts them again; stop ends them
    w.handle({ type: "fix", i: 3, x: 10, y: 10 });
    w.runSteps(10);
    expect(helped.tally.pools).toBe(failing ? 1 : 3);
    w.handle({ type: "stop" });
    expect(helped.tally.ended).toBe(failing ? 2 : 6);
  });

  it("a new init drops the helpers of the graph before, even with sums out, and asks again for its own size", async () => {
    const helped = helperPools(1);
    const w = harness(helped.make);
    w.handle(graph(200, 100));
    // a step and one answer: the next tick's sums are out when the init comes
    w.runSteps(2);
    w.handle(graph(50, 10, 2));
    await Promise.resolve();
    w.runUntilIdle();
    expect(helped.tally).toMatchObject({ pools: 2, ended: 2, sizes: [200, 50] });
    expect(w.of("settled")).toEqual([{ type: "settled", generation: 2 }]);
  });
});
