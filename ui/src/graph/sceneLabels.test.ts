import { describe, expect, it } from "vitest";
import { placeLabels, rankedBudget, type LabelInput, type LabelNode } from "./sceneLabels";

// Nodes on a row 100 world units apart, largest first, at zoom 1 around the
// canvas centre.
function row(count: number, gap = 100): LabelNode[] {
  return Array.from({ length: count }, (_, i) => ({
    id: `n${i}`,
    title: `Note ${i}`,
    path: `n${i}.md`,
    x: (i - count / 2) * gap,
    y: 0,
    radius: 10,
    linkCount: count - i,
  }));
}

function input(ranked: LabelNode[], patch: Partial<LabelInput> = {}): LabelInput {
  return {
    ranked,
    hoveredId: null,
    neighbours: null,
    openPath: null,
    labelScale: 0.25,
    nodeSize: 1,
    sizeFactor: 1,
    camera: { x: 0, y: 0, k: 1 },
    width: 4000,
    height: 800,
    dpr: 1,
    textWidth: (t) => t.length * 6,
    ...patch,
  };
}

const titles = (p: LabelInput) => placeLabels(p).map((l) => l.title);

describe("names over the WebGL scene", () => {
  it("names the largest notes first, as many as the Labels setting allows", () => {
    const nodes = row(30);
    expect(rankedBudget(0.25)).toBe(15);
    expect(titles(input(nodes))).toEqual(nodes.slice(0, 15).map((n) => n.title));
    expect(titles(input(nodes, { labelScale: 2 }))).toHaveLength(30);
  });

  it("names no note at Labels 0 but still the hovered and the open one", () => {
    const nodes = row(10);
    expect(titles(input(nodes, { labelScale: 0 }))).toEqual([]);
    expect(titles(input(nodes, { labelScale: 0, hoveredId: "n7", openPath: "n3.md" }))).toEqual(["Note 7", "Note 3"]);
  });

  it("names the hovered note's neighbours before the largest notes and dims the rest", () => {
    const nodes = row(30);
    const placed = placeLabels(input(nodes, { hoveredId: "n20", neighbours: new Set(["n20", "n25", "n28"]) }));
    expect(placed.slice(0, 3).map((l) => l.title)).toEqual(["Note 20", "Note 25", "Note 28"]);
    expect(placed.find((l) => l.title === "Note 0")?.alpha).toBeLessThan(0.5);
    expect(placed[1].alpha).toBeGreaterThan(0.5);
  });

  it("leaves out a name that would cover one already placed, and names off the canvas", () => {
    // 10 units apart: each name is wider than the gap
    const crowded = row(6, 10);
    expect(titles(input(crowded))).toEqual(["Note 0", "Note 5"]);
    const far = row(4).map((n) => ({ ...n, x: n.x + 100_000 }));
    expect(titles(input(far))).toEqual([]);
  });

  it("marks the open note's name as active", () => {
    const placed = placeLabels(input(row(3), { openPath: "n1.md" }));
    expect(placed.filter((l) => l.active).map((l) => l.title)).toEqual(["Note 1"]);
  });
});
