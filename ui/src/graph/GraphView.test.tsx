import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { edgeIndices, installFakeCore, settle, type FakeCore } from "../testkit";
import { stillForces } from "./graphEngine";
import { GRAPH_SETTINGS_KEY } from "./graphSettings";
import { GraphView } from "./GraphView";
import type { GraphRenderer } from "./rendererPort";

let core: FakeCore;
let openNoteByPath: ReturnType<typeof vi.fn<(path: string) => Promise<void>>>;
const initial = useApp.getState();
const frames: FrameRequestCallback[] = [];

const notes = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `n${i}`, path: `dir/n${i}.md`, title: `Note ${i}` }));
// a chain: every note links to the next
const chain = (n: number) => Array.from({ length: n - 1 }, (_, i) => ({ source: `n${i}`, target: `n${i + 1}` }));

const fakeRenderer = (): GraphRenderer => ({
  resize: vi.fn(),
  setNodes: vi.fn(),
  setEdges: vi.fn(),
  setHighlightEdges: vi.fn(),
  setCometEdges: vi.fn(),
  draw: vi.fn(),
  getError: () => 0,
  dispose: vi.fn(),
});

beforeEach(() => {
  localStorage.clear();
  openNoteByPath = vi.fn(async (_path: string) => {});
  useApp.setState({ openNoteByPath, openNote: null });
  frames.length = 0;
});
afterEach(() => {
  cleanup();
  core.uninstall();
  useApp.setState(initial, true);
});

async function showGraph(titles: unknown[], edges: { source: string; target: string }[], createRenderer: (() => GraphRenderer) | null = fakeRenderer) {
  core = installFakeCore({ list_note_titles: titles, graph_edges: edgeIndices(edges) });
  const onClose = vi.fn();
  vi.spyOn(console, "error").mockImplementation(() => {});
  render(
    <GraphView
      onClose={onClose}
      deps={{ forces: stillForces, createRenderer, createWorker: null, requestFrame: (cb) => frames.push(cb), cancelFrame: () => {} }}
    />,
  );
  await act(async () => settle());
  return { onClose, canvas: document.querySelector(".graph-canvas-2d") as HTMLCanvasElement };
}

const graphApi = () => (window as unknown as { __CORVELLE_GRAPH__: { pointOf(p: string): { x: number; y: number } } }).__CORVELLE_GRAPH__;

describe("GraphView", () => {
  it("loads titles with no pinned epoch and the edges, and counts notes and links", async () => {
    await showGraph(notes(3), chain(3));
    expect(core.callsOf("list_note_titles")[0].args).toEqual({ expectedEpoch: null });
    expect(core.callsOf("graph_edges")[0].args).toEqual({ compact: true });
    expect(document.querySelector(".graph-counts")?.textContent).toBe("3 notes · 2 links");
  });

  it("without WebGL2, 1,000 linked notes draw the 600 best-linked, with the red notice", async () => {
    await showGraph(notes(1000), chain(1000), () => {
      throw new Error("WebGL2 is not available");
    });
    expect(document.querySelector(".graph-counts")?.textContent).toBe("600 of 1,000 notes · 599 links");
    expect(screen.getByText(/WebGL unavailable — showing capped 2D fallback\. WebGL2 is not available/)).toBeTruthy();
    expect(console.error).toHaveBeenCalledWith("[graph] WebGL init failed:", expect.any(Error));
  });

  it("notes without links show the empty card and count 0 of N", async () => {
    await showGraph(notes(4), []);
    expect(screen.getByText("Your graph is empty")).toBeTruthy();
    expect(document.querySelector(".graph-counts")?.textContent).toBe("0 of 4 notes · 0 links");
  });

  it("a failed load shows its error card", async () => {
    core = installFakeCore({ graph_edges: edgeIndices([]) });
    core.handle("list_note_titles", () => Promise.reject("no vault is open"));
    render(<GraphView onClose={() => {}} deps={{ forces: stillForces, createRenderer: fakeRenderer, createWorker: null, requestFrame: () => 0 }} />);
    await act(async () => settle());
    expect(screen.getByText("Couldn't load the graph")).toBeTruthy();
    expect(screen.getByText("no vault is open")).toBeTruthy();
  });

  it("stored settings with a local scope open the global view; a change is stored whole", async () => {
    localStorage.setItem(GRAPH_SETTINGS_KEY, JSON.stringify({ scope: "local", minDegree: 0, hideOrphans: false }));
    await showGraph(notes(2), []);
    expect(document.querySelector(".graph-counts")?.textContent).toBe("2 notes · 0 links");
    fireEvent.click(screen.getByRole("button", { name: "Graph settings" }));
    fireEvent.click(screen.getByRole("button", { name: "Degree" }));
    expect(JSON.parse(localStorage.getItem(GRAPH_SETTINGS_KEY)!)).toMatchObject({ scope: "global", colorMode: "degree", minDegree: 0 });
    expect([...document.querySelectorAll(".graph-legend-row")].map((r) => r.textContent)).toEqual(["02", "10", "20", "30"]);
  });

  it.each([
    [4, true],
    [5, false],
  ])("a press on a node released %s px away opens it: %s", async (dx, opens) => {
    const { onClose, canvas } = await showGraph(notes(3), chain(3), null);
    act(() => frames.shift()?.(0));
    const p = graphApi().pointOf("dir/n1.md");
    fireEvent.pointerDown(canvas, { clientX: p.x, clientY: p.y, pointerId: 1 });
    expect(canvas.classList.contains("is-dragging")).toBe(true);
    fireEvent.pointerMove(canvas, { clientX: p.x + dx, clientY: p.y, pointerId: 1 });
    fireEvent.pointerUp(canvas, { clientX: p.x + dx, clientY: p.y, pointerId: 1 });
    expect(openNoteByPath.mock.calls).toEqual(opens ? [["dir/n1.md"]] : []);
    expect(onClose).toHaveBeenCalledTimes(opens ? 1 : 0);
  });

  it("a press on the background pans and opens nothing; Escape closes", async () => {
    const { onClose, canvas } = await showGraph(notes(3), chain(3), null);
    fireEvent.pointerDown(canvas, { clientX: 5, clientY: 5, pointerId: 1 });
    fireEvent.pointerUp(canvas, { clientX: 5, clientY: 5, pointerId: 1 });
    expect(openNoteByPath).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("hovering a node shows its title and marks the canvas", async () => {
    const { canvas } = await showGraph(notes(3), chain(3), null);
    const p = graphApi().pointOf("dir/n2.md");
    fireEvent.pointerMove(canvas, { clientX: p.x, clientY: p.y });
    expect(document.querySelector(".graph-tooltip")?.textContent).toBe("Note 2");
    expect(canvas.classList.contains("is-hovering-node")).toBe(true);
    fireEvent.pointerLeave(canvas);
    expect(document.querySelector(".graph-tooltip")).toBeNull();
  });

  it("the WebGL frame fits one node at the largest wheel zoom, never a screen-filling one", async () => {
    let renderer: GraphRenderer | null = null;
    await showGraph(notes(2), [{ source: "n0", target: "n1" }], () => (renderer = fakeRenderer()));
    // two notes close together: the raw fit would zoom in hundreds of times
    act(() => frames.shift()?.(0));
    const draw = renderer!.draw as ReturnType<typeof vi.fn>;
    const scale = draw.mock.calls.at(-1)![0] / (window.devicePixelRatio || 1);
    expect(scale).toBeGreaterThan(0);
    expect(scale).toBeLessThanOrEqual(6);
  });
});
