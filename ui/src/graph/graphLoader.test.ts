import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, edgeIndices, settle, type Deferred } from "../testkit";
import type { GraphData } from "./graphData";
import { GraphLoader } from "./graphLoader";

interface Pending {
  titles: Deferred<unknown[]>;
  edges: Deferred<unknown>;
}

let loads: Pending[];
let got: GraphData[];
let errors: string[];
let loading: boolean[];
let loader: GraphLoader;

beforeEach(() => {
  vi.useFakeTimers();
  loads = [];
  got = [];
  errors = [];
  loading = [];
  const begin = () => {
    const p = { titles: deferred<unknown[]>(), edges: deferred<unknown>() };
    loads.push(p);
    return p;
  };
  loader = new GraphLoader(
    {
      listNoteTitles: () => begin().titles.promise,
      graphEdges: () => loads[loads.length - 1].edges.promise,
    },
    { onData: (d) => got.push(d), onError: (e) => errors.push(e), onLoading: (l) => loading.push(l) },
  );
});
afterEach(() => {
  loader.dispose();
  vi.useRealTimers();
});

const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, path: `n${i}.md`, title: `N${i}` }));
async function answer(i: number, titles: unknown[], edges: { source: string; target: string }[] = []) {
  loads[i].titles.resolve(titles);
  loads[i].edges.resolve(edgeIndices(edges));
  await settle();
}

describe("graph loading", () => {
  it("a burst of twenty file changes 100 ms apart reloads once, 250 ms after the last", async () => {
    for (let i = 0; i < 20; i++) {
      loader.fileChanged();
      vi.advanceTimersByTime(100);
    }
    expect(loads).toHaveLength(0);
    vi.advanceTimersByTime(149);
    expect(loads).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(loads).toHaveLength(1);
    await answer(0, notes(1));
    expect(loading).toEqual([false]); // a reload after file changes shows no loading state
  });

  it("an empty answer is retried 400 ms later, three times in a row at most, and the count starts again after notes", async () => {
    void loader.load(true);
    await answer(0, []);
    for (let i = 1; i <= 3; i++) {
      vi.advanceTimersByTime(399);
      expect(loads).toHaveLength(i);
      vi.advanceTimersByTime(1);
      expect(loads).toHaveLength(i + 1);
      await answer(i, []);
    }
    vi.advanceTimersByTime(5000);
    expect(loads).toHaveLength(4);
    void loader.load(false);
    await answer(4, notes(2));
    void loader.load(false);
    await answer(5, []);
    vi.advanceTimersByTime(400);
    expect(loads).toHaveLength(7);
  });

  it("only the latest load counts; a failure keeps the data and reports the message", async () => {
    void loader.load(true);
    void loader.load(true);
    await answer(1, notes(2));
    await answer(0, notes(5));
    expect(got.map((d) => d.nodes.length)).toEqual([2]);
    void loader.load(false);
    loads[2].titles.reject(new Error("index not initialized"));
    await settle();
    expect(errors).toEqual(["index not initialized"]);
    expect(got).toHaveLength(1);
  });

  it("an answer after closing changes nothing", async () => {
    void loader.load(true);
    loader.dispose();
    await answer(0, notes(1));
    expect(got).toEqual([]);
  });
});
