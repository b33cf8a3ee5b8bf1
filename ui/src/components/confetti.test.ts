// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CONFETTI_COLORS, burstConfetti } from "./confetti";

interface Op {
  op: string;
  args: unknown[];
}

function fakeCanvas(width: number, height: number, withContext = true) {
  const ops: Op[] = [];
  const record =
    (op: string) =>
    (...args: unknown[]) =>
      ops.push({ op, args });
  const ctx = {
    scale: record("scale"),
    clearRect: record("clearRect"),
    save: record("save"),
    restore: record("restore"),
    translate: record("translate"),
    rotate: record("rotate"),
    fillRect: record("fillRect"),
    set fillStyle(v: string) {
      ops.push({ op: "fillStyle", args: [v] });
    },
  };
  const canvas = {
    clientWidth: width,
    clientHeight: height,
    width: 0,
    height: 0,
    getContext: () => (withContext ? ctx : null),
  } as unknown as HTMLCanvasElement;
  return { canvas, ops };
}

// A fixed random sequence: 0.5 everywhere except where a test says otherwise.
const constant = (v: number) => () => v;

let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;
const runFrame = () => {
  const pending = [...frames.entries()];
  frames.clear();
  for (const [, cb] of pending) cb(0);
  return pending.length;
};

beforeEach(() => {
  frames = new Map();
  nextFrame = 1;
  vi.stubGlobal("requestAnimationFrame", (cb: FrameRequestCallback) => {
    frames.set(nextFrame, cb);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
  vi.stubGlobal("devicePixelRatio", 2);
});
afterEach(() => vi.unstubAllGlobals());

describe("burstConfetti", () => {
  it("sizes the canvas by the pixel ratio and draws particles from the random sequence", () => {
    const { canvas, ops } = fakeCanvas(300.6, 200);
    const draws = [0.25, 0.5, 0.75, 1 / 6, 0, 0.5, 0.5, 0.99];
    let i = 0;
    burstConfetti(canvas, { count: 1, random: () => draws[i++ % draws.length] });
    expect([canvas.width, canvas.height]).toEqual([601, 400]);
    expect(ops[0]).toEqual({ op: "scale", args: [2, 2] });
    expect(i).toBe(8);
    runFrame();
    // x = 0.25·w + vx, with vx = (0.75 − 0.5)·3; y = −20 − 0.5·h·0.4 + vy, vy = 2 + (1/6)·4 + 0.08.
    const vx = 0.75;
    const vy = 2 + (1 / 6) * 4 + 0.08;
    const translate = ops.find((o) => o.op === "translate")!.args as number[];
    expect(translate[0]).toBeCloseTo(0.25 * 300.6 + vx);
    expect(translate[1]).toBeCloseTo(-20 - 0.5 * 200 * 0.4 + vy);
    expect(ops.find((o) => o.op === "rotate")!.args).toEqual([0]);
    expect(ops.find((o) => o.op === "fillStyle")!.args).toEqual([CONFETTI_COLORS[5]]);
    const size = 5 + 0.5 * 6;
    expect(ops.find((o) => o.op === "fillRect")!.args).toEqual([-size / 2, (-size * 0.6) / 2, size, size * 0.6]);
  });

  it("keeps requesting frames until every particle has fallen out, then clears", () => {
    const { canvas, ops } = fakeCanvas(400, 300);
    burstConfetti(canvas, { random: constant(0.5) });
    let count = 0;
    while (runFrame() > 0) count++;
    // y starts at −80 with vy 4: it passes h + 20 = 320 after n frames where
    // −80 + 4n + 0.08·n(n+1)/2 ≥ 320.
    let n = 0;
    let y = -80;
    let v = 4;
    while (y < 320) {
      v += 0.08;
      y += v;
      n++;
    }
    expect(count).toBe(n);
    expect(ops.at(-1)).toEqual({ op: "clearRect", args: [0, 0, 400, 300] });
    expect(ops.filter((o) => o.op === "fillRect")).toHaveLength(120 * (n - 1));
  });

  it("the stop function ends the burst at once and clears the canvas", () => {
    const { canvas, ops } = fakeCanvas(400, 300);
    const stop = burstConfetti(canvas, { random: constant(0.5) });
    runFrame();
    const drawn = ops.filter((o) => o.op === "fillRect").length;
    stop();
    expect(frames.size).toBe(0);
    expect(ops.at(-1)).toEqual({ op: "clearRect", args: [0, 0, 400, 300] });
    expect(ops.filter((o) => o.op === "fillRect")).toHaveLength(drawn);
  });

  it("without a 2D context does nothing and returns a harmless stop", () => {
    const { canvas } = fakeCanvas(400, 300, false);
    const stop = burstConfetti(canvas);
    expect(frames.size).toBe(0);
    expect(() => stop()).not.toThrow();
  });

  it("makes a canvas of at least one pixel", () => {
    const { canvas } = fakeCanvas(0, 0);
    burstConfetti(canvas, { count: 0 });
    expect([canvas.width, canvas.height]).toEqual([1, 1]);
  });
});
