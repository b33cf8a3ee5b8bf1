// The layout's import rules, read from the import lines of ui/src: no module
// imports itself back through others (the store's slices excepted: they make
// one store together), and each folder of sync/ imports only the folders
// below it, so a layer can be read and tested without the ones above.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = dirname(fileURLToPath(import.meta.url));

interface Edge {
  to: string; // relative to ui/src
  typeOnly: boolean;
}

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    const p = join(dir, e.name);
    if (e.isDirectory()) sourceFiles(p, out);
    else if (/\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && !e.name.endsWith(".d.ts")) out.push(p);
  }
  return out;
}

// Static imports and re-exports only: an import() loads later and forms no loop.
function importGraph(root: string): Map<string, Edge[]> {
  const files = sourceFiles(root);
  const known = new Set(files);
  const target = (from: string, specifier: string) => {
    const base = resolve(dirname(from), specifier);
    for (const ext of ["", ".ts", ".tsx", "/index.ts", "/index.tsx"]) if (known.has(base + ext)) return base + ext;
    return null;
  };
  const graph = new Map<string, Edge[]>();
  for (const file of files) {
    const edges: Edge[] = [];
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(/^\s*(?:import|export)\s+(type\s+)?[^;]*?\sfrom\s+["'](\.[^"']*)["']/gms)) {
      const to = target(file, m[2]!);
      if (to) edges.push({ to: relative(root, to), typeOnly: Boolean(m[1]) });
    }
    for (const m of text.matchAll(/^\s*import\s+["'](\.[^"']*)["']/gm)) {
      const to = target(file, m[1]!);
      if (to) edges.push({ to: relative(root, to), typeOnly: false });
    }
    graph.set(relative(root, file), edges);
  }
  return graph;
}

// The groups of modules that reach each other (strongly connected, two or more).
function importLoops(graph: Map<string, Edge[]>): string[][] {
  let next = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const loops: string[][] = [];
  const visit = (v: string) => {
    index.set(v, next);
    low.set(v, next++);
    stack.push(v);
    onStack.add(v);
    for (const { to } of graph.get(v) ?? []) {
      if (!index.has(to)) {
        visit(to);
        low.set(v, Math.min(low.get(v)!, low.get(to)!));
      } else if (onStack.has(to)) low.set(v, Math.min(low.get(v)!, index.get(to)!));
    }
    if (low.get(v) === index.get(v)) {
      const group: string[] = [];
      let w: string;
      do {
        w = stack.pop()!;
        onStack.delete(w);
        group.push(w);
      } while (w !== v);
      if (group.length > 1) loops.push(group.sort());
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return loops;
}

// Each folder of sync/ and the folders of sync/ it may import. The contract
// (syncManager.ts and index.ts at the top of sync/) is for everyone.
const SYNC_LAYERS: Record<string, string[]> = {
  core: [],
  docs: ["core"],
  socket: ["core"],
  session: ["core"],
  registry: ["core"],
  push: ["core", "docs", "socket", "session", "registry"],
  attachments: ["core", "docs", "socket", "session", "registry"],
  live: ["core", "docs", "socket", "session", "registry"],
  manager: ["core", "docs", "socket", "session", "registry", "push", "attachments", "live"],
  wiring: ["core", "docs", "socket", "session", "registry", "push", "attachments", "live", "manager"],
  "": ["core"],
};
const CONTRACT = new Set(["sync/syncManager.ts", "sync/index.ts"]);
// What only wiring/ reaches: the store, the window's shell and the editor.
// The store's types and the editor's document port are shared vocabulary,
// imported as types.
const UPPER = /^(store|shell|editor)\//;
const SHARED_TYPES = new Set(["store/types.ts", "editor/pane/docSync.ts"]);

const syncFolder = (file: string) => {
  const m = /^sync\/(?:([^/]+)\/)?/.exec(file);
  return m ? (m[1] ?? "") : null;
};

function layerBreaches(graph: Map<string, Edge[]>): string[] {
  const breaches: string[] = [];
  for (const [from, edges] of graph) {
    const layer = syncFolder(from);
    if (layer === null) continue;
    const allowed = SYNC_LAYERS[layer];
    if (!allowed) {
      breaches.push(`${from}: sync/${layer} is no layer`);
      continue;
    }
    for (const { to, typeOnly } of edges) {
      const into = syncFolder(to);
      if (into !== null) {
        if (into !== layer && !CONTRACT.has(to) && !allowed.includes(into)) breaches.push(`${from} -> ${to}`);
      } else if (layer !== "wiring" && UPPER.test(to) && !(typeOnly && SHARED_TYPES.has(to))) {
        breaches.push(`${from} -> ${to}`);
      }
    }
  }
  return breaches;
}

const graph = importGraph(SRC);

describe("the import rules of ui/src", () => {
  it("reads the import lines it keeps", () => {
    expect(graph.get("sync/manager/vaultSyncManager.ts")?.map((e) => e.to)).toContain("sync/registry/vaultRegistry.ts");
    expect(graph.get("sync/syncManager.ts")?.find((e) => e.to === "store/types.ts")?.typeOnly).toBe(true);
  });

  it("has no import loop outside the store's slices", () => {
    const loops = importLoops(graph).filter((group) => !group.every((f) => f.startsWith("store/")));
    expect(loops).toEqual([]);
  });

  it("keeps each folder of sync to the layers below it", () => {
    expect(layerBreaches(graph)).toEqual([]);
  });

  it("catches a loop and an import up a layer", () => {
    const fixture = new Map<string, Edge[]>([
      ["sync/core/a.ts", [{ to: "sync/docs/b.ts", typeOnly: true }]],
      ["sync/docs/b.ts", [{ to: "sync/core/a.ts", typeOnly: false }, { to: "sync/socket/c.ts", typeOnly: false }]],
      ["sync/socket/c.ts", [{ to: "store/types.ts", typeOnly: false }]],
      ["sync/live/d.ts", [{ to: "store/types.ts", typeOnly: true }, { to: "sync/syncManager.ts", typeOnly: true }]],
      ["sync/wiring/e.ts", [{ to: "store/index.ts", typeOnly: false }, { to: "sync/manager/f.ts", typeOnly: false }]],
      ["sync/manager/f.ts", [{ to: "editor/pane/NoteEditor.tsx", typeOnly: true }]],
      ["sync/syncManager.ts", []],
    ]);
    expect(importLoops(fixture)).toEqual([["sync/core/a.ts", "sync/docs/b.ts"]]);
    expect(layerBreaches(fixture)).toEqual([
      "sync/core/a.ts -> sync/docs/b.ts",
      "sync/docs/b.ts -> sync/socket/c.ts",
      "sync/socket/c.ts -> store/types.ts",
      "sync/manager/f.ts -> editor/pane/NoteEditor.tsx",
    ]);
  });
});
