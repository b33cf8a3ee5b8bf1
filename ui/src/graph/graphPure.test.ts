import { describe, expect, it } from "vitest";
import { boundsOf, clampZoom, drawnRadius, fitCamera, hitTest, labelOpacity, movedBeyondClick, wheelZoom } from "./camera";
import { flowEnergy, glowStrength } from "./flowEnergy";
import { colorNodes, degreeClasses, folderGroups, parseColor } from "./graphColors";
import { edgeIndices, seededRandom } from "../testkit";
import { buildGraphData, nodeRadius, nodeWeight, pairSet, readEdgeIndices } from "./graphData";
import { DEFAULT_GRAPH_SETTINGS, formatSliderValue, GRAPH_SETTINGS_KEY, loadGraphSettings, OLD_GRAPH_SETTINGS_KEY, saveGraphSettings } from "./graphSettings";
import { graphCounts, mergeLayoutNodes, selectVisibleNodes, shownEdges, shownNumbers } from "./visibleNodes";
import { depthReference, SceneBuilder } from "./webglScene";

const note = (id: string, path = `${id}.md`, title = id) => ({ id, path, title });

describe("graph data", () => {
  it("keeps mutual links as two edges, drops self, unknown and repeated links, counts both ends", () => {
    const g = buildGraphData(
      [note("a"), note("b"), note("c", "dir/c.md", "")],
      edgeIndices([
        { source: "a", target: "b" },
        { source: "b", target: "a" },
        { source: "a", target: "b" },
        { source: "a", target: "a" },
        { source: "a", target: "ghost" },
        { source: "ghost", target: "c" },
      ]),
    );
    expect(g.edges).toEqual(Int32Array.from([0, 1, 1, 0]));
    expect(g.nodes.map((n) => [n.id, n.title, n.linkCount])).toEqual([["a", "a", 2], ["b", "b", 2], ["c", "c.md", 0]]);
  });

  it.each([
    ["an end past the list", { ids: ["a", "b"], ends: [0, 2, 1, 0] }],
    ["a negative end", { ids: ["a", "b"], ends: [-1, 0, 1, 0] }],
    ["a fractional end", { ids: ["a", "b"], ends: [0.5, 1, 1, 0] }],
    ["an end that is no number", { ids: ["a", "b"], ends: ["0", 1, 1, 0] }],
    ["an id that is no text", { ids: ["a", "b", 7], ends: [2, 0, 1, 0] }],
    ["a source without a target", { ids: ["a", "b"], ends: [1, 0, 0] }],
  ])("skips %s and keeps the rest", (_label, answer) => {
    const g = buildGraphData([note("a"), note("b")], answer);
    expect(g.edges).toEqual(Int32Array.from([1, 0]));
    expect(g.nodes.map((n) => n.linkCount)).toEqual([1, 1]);
  });

  it("the pair table knows every pair it was given, among many that share their slots", () => {
    const random = seededRandom(7);
    const set = pairSet(3000);
    const known = new Set<number>();
    // pair numbers of a large vault, past 2^32, and many repeats
    for (let i = 0; i < 6000; i++) {
      const key = Math.floor(random() * 2000) * 100003 + (i % 3 === 0 ? 2 ** 40 : 0);
      expect(set.add(key)).toBe(!known.has(key));
      known.add(key);
    }
    expect(known.size).toBeGreaterThan(1000);
  });

  it.each([[null], [[{ source: "a", target: "b" }]], [{ ids: ["a"] }], [{ ids: "a", ends: [] }]])("an answer shaped %j is refused", (answer) => {
    expect(() => readEdgeIndices(answer)).toThrow(/unexpected shape/);
  });

  it("shown edges: only those between shown nodes, renumbered among them", () => {
    const all = ["a", "b", "c", "d"];
    const shown = ["b", "d"];
    const numbers = shownNumbers(all, shown);
    expect(numbers).toEqual(Int32Array.from([-1, 0, -1, 1]));
    // a→b, b→d, d→b, c→d, d→a
    expect(shownEdges(Int32Array.from([0, 1, 1, 3, 3, 1, 2, 3, 3, 0]), numbers)).toEqual(Int32Array.from([0, 1, 1, 0]));
  });

  it.each([
    [0, 3.2, 0.12],
    [1, 5.6, 0.12 + 0.1 ** 0.45 * 1.9],
    [10, 3.2 + 10 ** 0.62 * 2.4, 2.02],
    [1000, 40, 2.02],
  ])("%s links: radius %s, weight %s (best-linked has 10 or 1000)", (links, radius, weight) => {
    expect(nodeRadius(links)).toBeCloseTo(radius, 6);
    expect(nodeWeight(links, links >= 10 ? links : 10)).toBeCloseTo(weight, 6);
  });
  it("weight is 0.12 when no note has links", () => expect(nodeWeight(0, 0)).toBe(0.12));
});

describe("visible nodes and caps", () => {
  const nodes = Array.from({ length: 1000 }, (_, i) => ({ id: `n${i}`, linkCount: i % 7 }));
  it.each([
    [{ webgl: false, worker: true }, 600],
    [{ webgl: false, worker: false }, 600],
    [{ webgl: true, worker: false }, 857],
    [{ webgl: true, worker: true }, 857],
  ])("%o keeps %s of the linked notes", (env, count) => {
    expect(selectVisibleNodes(nodes, { hideOrphans: true, minDegree: 1 }, env)).toHaveLength(count);
  });
  it("the 2D cap keeps the best-linked, ties in title order, in title order", () => {
    const kept = selectVisibleNodes(nodes, { hideOrphans: false, minDegree: 0 }, { webgl: false, worker: true });
    expect(kept.filter((n) => n.linkCount === 6)).toHaveLength(142);
    const twos = kept.filter((n) => n.linkCount === 2);
    expect(kept.length).toBe(600);
    expect(kept.map((n) => Number(n.id.slice(1)))).toEqual([...kept.map((n) => Number(n.id.slice(1)))].sort((a, b) => a - b));
    // 142 + 3 × 143 with 3 or more links; the cut takes the first 29 with 2
    expect(twos.map((n) => n.id)).toEqual(Array.from({ length: 29 }, (_, i) => `n${2 + 7 * i}`));
  });
  it("without a worker more than 8,000 linked notes are capped at 8,000", () => {
    const many = Array.from({ length: 8001 }, (_, i) => ({ linkCount: i === 0 ? 1 : 2 }));
    const kept = selectVisibleNodes(many, { hideOrphans: true, minDegree: 1 }, { webgl: true, worker: false });
    expect(kept).toHaveLength(8000);
    expect(kept.includes(many[0])).toBe(false);
  });
  it("defaults hide unlinked notes: the header counts 0 of N", () => {
    const none = [{ linkCount: 0 }, { linkCount: 0 }];
    expect(selectVisibleNodes(none, DEFAULT_GRAPH_SETTINGS, { webgl: true, worker: true })).toEqual([]);
    expect(graphCounts(0, 2, 0)).toBe("0 of 2 notes · 0 links");
    expect(graphCounts(600, 1000, 1234)).toBe("600 of 1,000 notes · 1,234 links");
    expect(graphCounts(1, 1, 1)).toBe("1 note · 1 link");
  });
  it("a rebuild keeps known nodes where they are and places new ones, well-linked near the centre", () => {
    const first = mergeLayoutNodes(new Map(), buildGraphData([note("a"), note("b")], edgeIndices([{ source: "a", target: "b" }])));
    const a = first.get("a")!;
    a.x = 500;
    const second = mergeLayoutNodes(first, buildGraphData([note("a"), note("b"), note("c")], edgeIndices([{ source: "a", target: "b" }])));
    expect(second.get("a")).toBe(a);
    expect(a.x).toBe(500);
    const c = second.get("c")!;
    expect(Math.hypot(c.x, c.y)).toBeCloseTo((60 + Math.sqrt(3) * 40) * (1 - 0.12) + 12, 6);
    expect(Math.atan2(c.y, c.x)).toBeCloseTo(2 * 2.399963 - 2 * Math.PI, 5);
  });
});

describe("colours", () => {
  it.each([
    [0, ["0", "1", "2", "3"]],
    [1, ["0", "1", "2", "3"]],
    [8, ["0", "1–2", "3–4", "5–8"]],
    [100, ["0", "1–5", "6–22", "23–100"]],
  ])("degree labels with %s links at most", (max, labels) => expect(degreeClasses(max).labels).toEqual(labels));

  it("degree mode lists all four classes, empty ones too", () => {
    const c = colorNodes([{ id: "a", path: "a.md", linkCount: 0 }, { id: "b", path: "b.md", linkCount: 8 }], "degree", "#fff");
    expect(c.legend.map((r) => r.count)).toEqual([1, 0, 0, 1]);
    expect(c.colors.get("b")).toBe("#fdca26");
  });

  it("a folder with at least 35% of the notes splits into its biggest sub-folders", () => {
    const paths = ["top.md", "b/x.md", "a/p/1.md", "a/p/2.md", "a/p/q/3.md", "a/r/4.md", "a/own.md", "a/s/5.md"];
    expect(folderGroups(paths)).toEqual(["Root", "b", "a/p", "a/p", "a/p", "a/r", "a", "a/s"]);
  });
  it("the split stops at ten groups: the biggest sub-folders first, then by name", () => {
    const others = Array.from({ length: 8 }, (_, i) => `f${i}/n.md`);
    const big = ["z/s1/a.md", "z/s1/b.md", "z/s2/a.md", "z/s3/a.md", "z/s0/a.md", "z/s0/b.md", "z/own.md", "z/t/a.md"];
    const groups = folderGroups([...others, ...big]).slice(8);
    expect(groups).toEqual(["z", "z", "z", "z", "z/s0", "z/s0", "z", "z"]); // nine groups: room for one, the tie goes by name
  });
  it("no folder at 35%: top-level folders only; legend biggest first, colours by name", () => {
    const c = colorNodes(
      ["b/1.md", "b/2.md", "a/1.md", "c/1.md", "c/2.md", "d/1.md"].map((p) => ({ id: p, path: p, linkCount: 1 })),
      "folder",
      "#fff",
    );
    expect(c.legend.map((r) => [r.label, r.color, r.count])).toEqual([
      ["b", "#f6c445", 2], ["c", "#ff8360", 2], ["a", "#5b8ff9", 1], ["d", "#4fd6b8", 1],
    ]);
  });
  it.each([
    ["#abc", [170, 187, 204]],
    ["#5b8ff9", [91, 143, 249]],
    ["rgba(205, 210, 224, 0.6)", [205, 210, 224]],
    ["rgb(1 2 3)", [1, 2, 3]],
    ["tomato", [150, 150, 160]],
  ])("parses %s", (text, rgb) => expect(parseColor(text)).toEqual(rgb));
});

describe("settings", () => {
  const mem = (entries: Record<string, string> = {}) => {
    const m = new Map(Object.entries(entries));
    return {
      map: m,
      getItem: (k: string) => m.get(k) ?? null,
      setItem: (k: string, v: string) => void m.set(k, v),
      removeItem: (k: string) => void m.delete(k),
    };
  };
  it("moves the older key over without its colour mode, once", () => {
    const s = mem({ [OLD_GRAPH_SETTINGS_KEY]: JSON.stringify({ charge: -50, colorMode: "degree" }) });
    const got = loadGraphSettings(s);
    expect(got.charge).toBe(-50);
    expect(got.colorMode).toBe("folder");
    expect(s.map.has(OLD_GRAPH_SETTINGS_KEY)).toBe(false);
    expect(JSON.parse(s.map.get(GRAPH_SETTINGS_KEY)!)).toEqual({ charge: -50 });
    expect(loadGraphSettings(s).charge).toBe(-50);
  });
  it.each([
    ["a local scope opens global", JSON.stringify({ scope: "local", gravity: 0.5 }), { scope: "global", gravity: 0.5 }],
    ["broken JSON gives the defaults", "{nope", {}],
    ["a non-object gives the defaults", "[1,2]", {}],
  ])("%s", (_, raw, over) => {
    expect(loadGraphSettings(mem({ [GRAPH_SETTINGS_KEY]: raw }))).toEqual({ ...DEFAULT_GRAPH_SETTINGS, ...over });
  });
  it("a refused store is ignored", () => {
    const s = { ...mem(), setItem: () => { throw new Error("quota"); } };
    expect(() => saveGraphSettings({ ...DEFAULT_GRAPH_SETTINGS }, s)).not.toThrow();
  });
  it.each([
    [-10.8, 0.2, "-10.8"],
    [0.44, 0.02, "0.44"],
    [337, 0.5, "337.0"],
    [3, 1, "3"],
  ])("slider value %s at step %s shows %s", (v, step, text) => expect(formatSliderValue(v, step)).toBe(text));
});

describe("camera", () => {
  it.each([
    ["one node", { minX: 5, minY: 5, maxX: 5, maxY: 5 }, 1200, 800, 6],
    ["a window narrower than its margins", { minX: 0, minY: 0, maxX: 100, maxY: 100 }, 60, 800, 0.08],
    ["a huge graph", { minX: -1e6, minY: -1e6, maxX: 1e6, maxY: 1e6 }, 1200, 800, 0.08],
    ["an ordinary box", { minX: -100, minY: -50, maxX: 100, maxY: 50 }, 1080, 800, 5],
  ])("the fit of %s stays in the wheel's range", (_, box, w, h, k) => {
    const cam = fitCamera(box, w, h);
    expect(cam.k).toBeCloseTo(k, 6);
    expect(cam.x).toBeCloseTo((-(box.minX + box.maxX) / 2) * k, 6);
  });
  it("the wheel stops at 0.08 and 6 however fast it turns, and keeps the point under the pointer", () => {
    let cam = { x: 0, y: 0, k: 1 };
    for (let i = 0; i < 50; i++) cam = wheelZoom(cam, 5000, 30, 40);
    expect(cam.k).toBe(0.08);
    for (let i = 0; i < 50; i++) cam = wheelZoom(cam, -5000, 30, 40);
    expect(cam.k).toBe(6);
    const before = { x: 10, y: -20, k: 1.5 };
    const after = wheelZoom(before, -100, 200, 100);
    expect((200 - after.x) / after.k).toBeCloseTo((200 - before.x) / before.k, 9);
    expect(clampZoom(-3)).toBe(0.08);
  });
  it.each([
    [0, 4, false],
    [3, 2.6, false],
    [5, 0, true],
    [3, 4.1, true],
  ])("a press moved by (%s, %s) is a drag: %s", (dx, dy, drag) => expect(movedBeyondClick(dx, dy)).toBe(drag));

  it("in a large WebGL graph the hit radius is the drawn one, with its on-screen minimum", () => {
    // 10,000 nodes: size factor 0.6; zoomed out to 0.1, a 3.2-unit node is
    // drawn ~2.1 px wide at least, i.e. ~21 world units, not 3.2 × 0.4.
    const scene = { webgl: true, sizeFactor: 0.6, dpr: 1 };
    const r = drawnRadius(3.2, 0.4, 0.1, scene);
    expect(r).toBeCloseTo(Math.sqrt((3.2 * 0.4 * 0.6 * 0.1) ** 2 + 2.1 ** 2) / 0.1, 6);
    const nodes = [{ id: "x", x: 0, y: 0, radius: 3.2 }];
    expect(hitTest(nodes, 50, 0, 0.1, 0.4, scene)?.id).toBe("x"); // 50 < 21 + 4/0.1, beyond 1.28 + 4/0.1
    expect(hitTest(nodes, 70, 0, 0.1, 0.4, scene)).toBeNull();
    // a big node close up is drawn smaller than its raw radius: a click outside it misses
    const big = [{ id: "b", x: 0, y: 0, radius: 40 }];
    expect(hitTest(big, 28, 0, 2, 1, scene)).toBeNull();
    expect(hitTest(big, 28, 0, 2, 1, { webgl: false, sizeFactor: 1, dpr: 1 })?.id).toBe("b");
  });
  it("the hit test takes the nearest of overlapping nodes", () => {
    const nodes = [{ id: "a", x: 0, y: 0, radius: 10 }, { id: "b", x: 6, y: 0, radius: 10 }];
    expect(hitTest(nodes, 4, 0, 1, 1, { webgl: false, sizeFactor: 1, dpr: 1 })?.id).toBe("b");
  });
  it.each([
    [1, 0, 0],
    [1, 0.25, 0],
    [6, 0.25, 0],
    [7.8, 0.25, 0.5],
    [9.6, 0.25, 1],
    [2, 1, 0.5 / 0.9],
  ])("labels at zoom %s and scale %s: opacity %s", (k, s, o) => expect(labelOpacity(k, s)).toBeCloseTo(o, 6));
  it("bounds of no nodes are none", () => expect(boundsOf([])).toBeNull());
});

describe("flow energy and glow", () => {
  it.each([
    [0, false, 1 + 5 * (0.45 + 0.55 * Math.exp(-((0.16 / 0.075) ** 2)) + 0)],
    [0.184, false, 1 + 5 * Math.exp(-0.184 / 6) * 1],
    [26, false, 1],
    [100, false, 1],
    [3, true, 0],
  ])("at %s s (reduced motion %s)", (t, reduced, e) => expect(flowEnergy(t, reduced)).toBeCloseTo(e, 2));
  it("glow is clamped to 0.3..2.2", () => {
    expect(glowStrength(1, 100, true)).toBe(2.2);
    expect(glowStrength(1e6, 100, true)).toBe(0.3);
    expect(glowStrength(3600, 100, false)).toBeCloseTo(1.3, 6);
  });
});

describe("WebGL scene", () => {
  const nodes = [
    { id: "h", x: 0, y: 0, radius: 10, linkCount: 30 },
    ...Array.from({ length: 30 }, (_, i) => ({ id: `n${i}`, x: i, y: 1, radius: 4, linkCount: i === 0 ? 1 : 2 })),
    { id: "far", x: 9, y: 9, radius: 4, linkCount: 1 },
  ];
  const edges = [...Array.from({ length: 30 }, (_, i) => ({ source: i % 2 ? "h" : `n${i}`, target: i % 2 ? `n${i}` : "h" })), { source: "n1", target: "far" }];
  const at = new Map(nodes.map((n, i) => [n.id, i]));
  const edgeEnds = Int32Array.from(edges.flatMap((e) => [at.get(e.source)!, at.get(e.target)!]));
  const input = { nodes, edgeEnds, colors: new Map([["far", "#ffffff"]]), fallbackColor: "#9a9aa5", hoveredId: "h", nodeSize: 1, motion: true };

  it("the 90th percentile of link counts", () => {
    expect(depthReference([0, 1, 2, 3, 4, 5, 6, 7, 8, 100])).toBe(8);
    expect(depthReference([5])).toBe(5);
  });
  it("hovering scales the neighbourhood, dims the rest and sends up to 24 comets outward", () => {
    const s = new SceneBuilder().build(input);
    expect(s.nodes[0].r).toBeCloseTo(10 * 2.4, 6);
    expect(s.nodes[1].r).toBeCloseTo(4 * 1.8, 6);
    const far = s.nodes[31];
    expect(far.color.map((c) => +c.toFixed(3))).toEqual([0.16, 0.16, 0.16]);
    expect(s.comets.length / 4).toBe(24);
    expect(s.highlights.length / 4).toBe(6);
    expect(s.edges.length / 4).toBe(31);
    for (let i = 0; i < s.comets.length; i += 4) expect([s.comets[i], s.comets[i + 1]]).toEqual([0, 0]);
    expect(far.depth).toBeCloseTo(Math.log(2) / Math.log(3), 6);
    expect(s.nodes[5].depth).toBe(1);
  });
  it("under reduced motion no comets; without hover no highlights; records are reused", () => {
    const b = new SceneBuilder();
    const one = b.build({ ...input, motion: false });
    expect(one.comets.length).toBe(0);
    expect(one.highlights.length / 4).toBe(30);
    const two = b.build({ ...input, hoveredId: null });
    expect(two.nodes[0]).toBe(one.nodes[0]);
    expect(two.highlights.length + two.comets.length).toBe(0);
  });
});
