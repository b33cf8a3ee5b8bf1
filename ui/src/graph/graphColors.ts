// Node colours by top-level folder, by link count, or one accent colour, and
// the legend that goes with them.
import type { ColorMode } from "./graphSettings";

export const FOLDER_PALETTE = [
  "#5b8ff9", "#f6c445", "#ff8360", "#4fd6b8", "#4ad66d", "#ff8ab7",
  "#b47cff", "#9fd0ff", "#22d3ee", "#c3e64b", "#ff5c8a", "#7d90bd",
];
export const DEGREE_COLORS = ["#b12a90", "#d8576b", "#ed7953", "#fdca26"];

export interface LegendRow {
  label: string;
  color: string;
  count: number;
}

export interface Coloring {
  colors: Map<string, string>;
  legend: LegendRow[];
}

const byName = (a: string, b: string) => (a < b ? -1 : a > b ? 1 : 0);

// The group of every note: its top-level folder, or "Root"; a folder that
// holds at least 35% of the notes gives its biggest sub-folders groups of
// their own, so ten groups at most come out of the split.
export function folderGroups(paths: readonly string[]): string[] {
  const top = paths.map((p) => (p.includes("/") ? p.slice(0, p.indexOf("/")) : "Root"));
  const counts = new Map<string, number>();
  for (const g of top) counts.set(g, (counts.get(g) ?? 0) + 1);
  let big: string | null = null;
  for (const [g, c] of counts) {
    if (g === "Root" || c < 0.35 * paths.length) continue;
    if (big === null || c > counts.get(big)! || (c === counts.get(big)! && byName(g, big) < 0)) big = g;
  }
  const room = 10 - counts.size;
  if (big === null || room <= 0) return top;
  const subOf = (p: string) => {
    const rest = p.slice(big!.length + 1);
    return rest.includes("/") ? rest.slice(0, rest.indexOf("/")) : null;
  };
  const subCounts = new Map<string, number>();
  paths.forEach((p, i) => {
    if (top[i] !== big) return;
    const s = subOf(p);
    if (s !== null) subCounts.set(s, (subCounts.get(s) ?? 0) + 1);
  });
  const chosen = new Set(
    [...subCounts].sort((a, b) => b[1] - a[1] || byName(a[0], b[0])).slice(0, room).map(([s]) => s),
  );
  return paths.map((p, i) => {
    if (top[i] !== big) return top[i];
    const s = subOf(p);
    return s !== null && chosen.has(s) ? `${big}/${s}` : big!;
  });
}

export interface DegreeClasses {
  s: number;
  r: number;
  labels: [string, string, string, string];
}

export function degreeClasses(maxLinks: number): DegreeClasses {
  const L = Math.log(Math.max(2, maxLinks));
  const s = Math.max(1, Math.round(Math.exp(L / 3)));
  const r = Math.max(s + 1, Math.round(Math.exp((2 * L) / 3)));
  const span = (a: number, b: number) => (a === b ? String(a) : `${a}–${b}`);
  const top = maxLinks <= r + 1 ? String(Math.max(r + 1, maxLinks)) : `${r + 1}–${maxLinks}`;
  return { s, r, labels: ["0", span(1, s), span(s + 1, r), top] };
}

export const degreeClassOf = (links: number, c: Pick<DegreeClasses, "s" | "r">): number =>
  links === 0 ? 0 : links <= c.s ? 1 : links <= c.r ? 2 : 3;

export function colorNodes(
  nodes: readonly { id: string; path: string; linkCount: number }[],
  mode: ColorMode,
  accent: string,
): Coloring {
  const colors = new Map<string, string>();
  if (mode === "uniform") {
    for (const n of nodes) colors.set(n.id, accent);
    return { colors, legend: [] };
  }
  if (mode === "degree") {
    const max = nodes.reduce((m, n) => Math.max(m, n.linkCount), 0);
    const classes = degreeClasses(max);
    const counts = [0, 0, 0, 0];
    for (const n of nodes) {
      const c = degreeClassOf(n.linkCount, classes);
      counts[c] += 1;
      colors.set(n.id, DEGREE_COLORS[c]);
    }
    return { colors, legend: classes.labels.map((label, i) => ({ label, color: DEGREE_COLORS[i], count: counts[i] })) };
  }
  const groups = folderGroups(nodes.map((n) => n.path));
  const names = [...new Set(groups)].sort(byName);
  const colorOf = new Map(names.map((g, i) => [g, FOLDER_PALETTE[i % FOLDER_PALETTE.length]]));
  const counts = new Map<string, number>();
  nodes.forEach((n, i) => {
    colors.set(n.id, colorOf.get(groups[i])!);
    counts.set(groups[i], (counts.get(groups[i]) ?? 0) + 1);
  });
  const legend = names
    .map((label) => ({ label, color: colorOf.get(label)!, count: counts.get(label)! }))
    .sort((a, b) => b.count - a.count || byName(a.label, b.label));
  return { colors, legend };
}

const rgbCache = new Map<string, [number, number, number]>();

// "#abc", "#aabbcc", "rgb(…)" or "rgba(…)" as 0–255 channels; anything else grey.
export function parseColor(text: string): [number, number, number] {
  const hit = rgbCache.get(text);
  if (hit) return hit;
  let out: [number, number, number] = [150, 150, 160];
  const t = text.trim();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(t);
  const fn = /^rgba?\(\s*([-\d.]+)[\s,]+([-\d.]+)[\s,]+([-\d.]+)/i.exec(t);
  if (hex) {
    const h = hex[1].length === 3 ? [...hex[1]].map((c) => c + c).join("") : hex[1];
    out = [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
  } else if (fn) {
    out = [Number(fn[1]), Number(fn[2]), Number(fn[3])];
  }
  rgbCache.set(text, out);
  return out;
}
