import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { forceSimulation } from "d3-force";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { edgeIndices, installFakeCore, settle, type FakeCore } from "../testkit";
import { stillForces } from "./graphEngine";
import { DEFAULT_GRAPH_SETTINGS } from "./graphSettings";
import { GraphView } from "./GraphView";
import type { LayoutForces, LayoutWorker, WorkerIn, WorkerOut } from "./layoutPort";
import { MainLayout } from "./mainLayout";
import type { GraphRenderer } from "./rendererPort";

let core: FakeCore;
const initial = useApp.getState();
afterEach(() => {
  cleanup();
  core?.uninstall();
  useApp.setState(initial, true);
});

const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, path: `n${i}.md`, title: `N${i}` }));
const chain = (n: number) => Array.from({ length: n - 1 }, (_, i) => ({ source: `n${i}`, target: `n${i + 1}` }));
const renderer = (): GraphRenderer => ({
  resize() {}, setNodes() {}, setEdges() {}, setHighlightEdges() {}, setCometEdges() {}, draw() {}, getError: () => 0, dispose() {},
});

function fakeWorker() {
  const sent: WorkerIn[] = [];
  const w: LayoutWorker & { sent: WorkerIn[]; reply(m: WorkerOut): void } = {
    sent,
    onmessage: null,
    postMessage: (m) => void sent.push(m),
    terminate: vi.fn(),
    reply: (m) => act(() => w.onmessage?.({ data: m } as MessageEvent<WorkerOut>)),
  };
  return w;
}

const frames: FrameRequestCallback[] = [];
const runFrame = () => act(() => frames.splice(0).forEach((f) => f(0)));

async function show(n: number, worker: ReturnType<typeof fakeWorker> | null, draw: () => void = () => {}) {
  core = installFakeCore({ list_note_titles: notes(n), graph_edges: edgeIndices(chain(n)) });
  frames.length = 0;
  const view = render(
    <GraphView
      onClose={() => {}}
      deps={{ forces: stillForces, createRenderer: () => ({ ...renderer(), draw }), createWorker: worker ? () => worker : null, requestFrame: (f) => frames.push(f) }}
    />,
  );
  await act(async () => settle());
  return view;
}

const counts = () => document.querySelector(".graph-counts")?.textContent;

describe("the layout worker takes graphs above 8,000 visible notes", () => {
  it("8,001 notes: init with index links and the fixed size, the settling card, positions of the current generation only", async () => {
    const w = fakeWorker();
    await show(8001, w);
    const init = w.sent.find((m) => m.type === "init")!;
    expect(init).toMatchObject({ type: "init", width: 1200, height: 800, intro: true, generation: 1 });
    if (init.type !== "init") throw new Error();
    expect(init.nodes).toHaveLength(8001);
    // flat: source and target of each link in turn, as node numbers
    expect(Array.from(init.links as Int32Array).slice(0, 4)).toEqual([0, 1, 1, 2]);
    expect(init.links).toHaveLength(2 * 8000);
    expect(screen.getByText(/Arranging 8,001 notes…/)).toBeTruthy();
    expect(document.querySelector(".graph-canvas-wrap.is-settling")).toBeTruthy();

    const api = (window as unknown as { __CORVELLE_GRAPH__: { pointOf(p: string): { x: number } } }).__CORVELLE_GRAPH__;
    const before = api.pointOf("n0.md").x;
    const buf = new Float32Array(8001 * 2).fill(0);
    buf[0] = 1000;
    w.reply({ type: "positions", generation: 0, alpha: 0.5, buf });
    w.reply({ type: "positions", generation: 1, alpha: 0.5, buf: new Float32Array(10) });
    expect(api.pointOf("n0.md").x).toBe(before);
    w.reply({ type: "positions", generation: 1, alpha: 0.5, buf });
    expect(api.pointOf("n0.md").x).not.toBe(before);
    w.reply({ type: "settled", generation: 1 });
    expect(screen.queryByText(/Arranging/)).toBeNull();

    // a reload lays the graph out afresh with a new generation
    await act(async () => {
      core.emit("files-changed", { changes: [{ path: "n1.md", kind: "modified" }] });
      await new Promise((r) => setTimeout(r, 300));
      await settle();
    });
    expect(w.sent.filter((m) => m.type === "init").map((m) => (m.type === "init" ? [m.generation, m.intro] : null))).toEqual([[1, true], [2, false]]);
  });

  it("the hidden scene is not drawn while the worker settles, and is once it has", async () => {
    const w = fakeWorker();
    const draw = vi.fn();
    await show(8001, w, draw);
    w.reply({ type: "positions", generation: 1, alpha: 0.5, buf: new Float32Array(8001 * 2) });
    runFrame();
    runFrame();
    expect(draw).not.toHaveBeenCalled();
    w.reply({ type: "settled", generation: 1 });
    runFrame();
    expect(draw).toHaveBeenCalledTimes(1);
  });

  it("a node held by the pointer keeps its place against positions that come during the drag", async () => {
    const w = fakeWorker();
    await show(8001, w);
    // nodes on a wide row, so each is clear of its neighbours on screen
    const row = (shift: number) => Float32Array.from({ length: 8001 * 2 }, (_, j) => (j % 2 ? 0 : (j / 2) * 100 + shift));
    w.reply({ type: "positions", generation: 1, alpha: 0.5, buf: row(0) });
    w.reply({ type: "settled", generation: 1 });
    runFrame();
    const api = (window as unknown as { __CORVELLE_GRAPH__: { pointOf(p: string): { x: number; y: number } } }).__CORVELLE_GRAPH__;
    const canvas = document.querySelector(".graph-canvas-2d") as HTMLCanvasElement;
    const start = api.pointOf("n4000.md")!;
    fireEvent.pointerDown(canvas, { clientX: start.x, clientY: start.y, pointerId: 1 });
    expect(w.sent.at(-1)).toMatchObject({ type: "fix", i: 4000 });
    fireEvent.pointerMove(canvas, { clientX: start.x, clientY: start.y + 40, pointerId: 1 });
    const held = api.pointOf("n4000.md")!;
    const other = api.pointOf("n10.md")!;
    // the worker's answer still has the node where it was, the others moved on
    w.reply({ type: "positions", generation: 1, alpha: 0.1, buf: row(30) });
    fireEvent.pointerUp(canvas, { clientX: start.x, clientY: start.y + 40, pointerId: 1 });
    expect(api.pointOf("n4000.md")).toEqual(held);
    expect(api.pointOf("n10.md")!.x).toBeGreaterThan(other.x);
    // released, the node follows the worker again
    w.reply({ type: "positions", generation: 1, alpha: 0.1, buf: row(0) });
    expect(api.pointOf("n4000.md")!.y).toBeLessThan(held.y);
  });

  it("positions go back to the worker once read, or unread once newer ones replace them", async () => {
    const w = fakeWorker();
    await show(8001, w);
    const recycled = () => w.sent.flatMap((m) => (m.type === "recycle" ? [m.buf] : []));
    const [first, second] = [new Float32Array(8001 * 2), new Float32Array(8001 * 2).fill(7)];
    w.reply({ type: "positions", generation: 1, alpha: 0.5, buf: first });
    w.reply({ type: "positions", generation: 1, alpha: 0.5, buf: second });
    expect(recycled()).toHaveLength(1);
    expect(recycled()[0]).toBe(first);
    const api = (window as unknown as { __CORVELLE_GRAPH__: { pointOf(p: string): { x: number } } }).__CORVELLE_GRAPH__;
    api.pointOf("n0.md");
    expect(recycled()).toHaveLength(2);
    expect(recycled()[1]).toBe(second);
  });

  it("8,000 notes stay on the main thread and the worker is told to stop", async () => {
    const w = fakeWorker();
    await show(8000, w);
    expect(w.sent.map((m) => m.type)).toEqual(["stop"]);
    expect(counts()).toBe("8,000 notes · 7,999 links");
  });

  it("without a worker, 8,001 linked notes are capped at 8,000", async () => {
    await show(8001, null);
    expect(counts()).toBe("8,000 of 8,001 notes · 7,999 links");
  });

  it("closing ends the worker and empties the names' canvas", async () => {
    const w = fakeWorker();
    const view = await show(10, w);
    const names = document.querySelector(".graph-canvas-2d") as HTMLCanvasElement;
    names.width = 800;
    view.unmount();
    expect(w.terminate).toHaveBeenCalled();
    // nothing the engine may keep of the ended worker reaches the closed view
    expect(w.onmessage).toBeNull();
    // the names' canvas gives its buffer up at once
    expect([names.width, names.height]).toEqual([0, 0]);
  });
});

describe("the intro's pre-settle", () => {
  // a simulation that never cools, so only the bounds stop the pre-settle
  const hot: LayoutForces = { ...stillForces, createSimulation: () => forceSimulation().alphaDecay(0).stop() as never };
  it("stops at 700 ticks", () => {
    const layout = new MainLayout(hot, { ...DEFAULT_GRAPH_SETTINGS }, 0);
    expect(layout.presettle(() => 0)).toBe(700);
  });
  it("stops once about 420 ms have passed, also inside a batch of slow ticks", () => {
    // every tick takes 150 ms: a third one would end at 450 ms
    let clock = 0;
    const slow: LayoutForces = {
      ...stillForces,
      createSimulation: () => {
        const sim = forceSimulation().alphaDecay(0).stop();
        const tick = sim.tick.bind(sim);
        sim.tick = (n = 1) => ((clock += 150 * n), tick(n));
        return sim as never;
      },
    };
    const layout = new MainLayout(slow, { ...DEFAULT_GRAPH_SETTINGS }, 0);
    expect(layout.presettle(() => clock)).toBe(2);
  });
  it("stops once alpha is at 0.04", () => {
    const layout = new MainLayout(stillForces, { ...DEFAULT_GRAPH_SETTINGS }, 0);
    const ticks = layout.presettle(() => 0);
    expect(layout.alpha()).toBeLessThanOrEqual(0.04);
    expect(ticks % 20).toBe(0);
    expect(ticks).toBeLessThan(700);
  });
});
