// The capped 2D drawing, used where WebGL2 is missing: soft shadows, glows
// and shaded spheres from sprites made once per opening.
import { beat, INTRO_MS } from "./flowEnergy";
import { labelOpacity, type Camera } from "./camera";
import type { GraphSettings } from "./graphSettings";
import type { ViewNode } from "./visibleNodes";

const SPRITE = 256;
const L = (() => {
  const v = [-0.5, -0.62, 0.6];
  const n = Math.hypot(v[0], v[1], v[2]);
  return v.map((x) => x / n);
})();
const clamp = (x: number, a: number, b: number) => Math.min(b, Math.max(a, x));
export const smoothstep = (a: number, b: number, y: number) => {
  const s = clamp((y - a) / (b - a), 0, 1);
  return s * s * (3 - 2 * s);
};

export function sphereLightAlpha(u: number, v: number): number {
  const d = Math.hypot(u, v);
  if (d >= 1) return 0;
  const x = u * L[0] + v * L[1] + Math.sqrt(1 - d * d) * L[2];
  return clamp(x - 0.12, 0, 1) * 0.5 * (1 - 0.7 * smoothstep(0.6, 1, d)) * clamp((1 - d) * 128, 0, 1);
}

export function sphereShadowAlpha(u: number, v: number): number {
  const d = Math.hypot(u, v);
  if (d >= 1) return 0;
  const x = u * L[0] + v * L[1] + Math.sqrt(1 - d * d) * L[2];
  return clamp(0.9 * clamp(0.12 - x, 0, 1) + 0.5 * smoothstep(0.66, 1, d), 0, 0.92) * clamp((1 - d) * 128, 0, 1);
}

export interface Sprites {
  light: CanvasImageSource;
  shadow: CanvasImageSource;
  drop: CanvasImageSource;
  glow: CanvasImageSource;
}

function canvas(): HTMLCanvasElement {
  const c = document.createElement("canvas");
  c.width = SPRITE;
  c.height = SPRITE;
  return c;
}

function pixelSprite(rgb: [number, number, number], alpha: (u: number, v: number) => number): HTMLCanvasElement {
  const c = canvas();
  const ctx = c.getContext("2d");
  if (!ctx) return c;
  const img = ctx.createImageData(SPRITE, SPRITE);
  for (let py = 0; py < SPRITE; py++) {
    for (let px = 0; px < SPRITE; px++) {
      const u = (px + 0.5 - SPRITE / 2) / (SPRITE / 2);
      const v = (py + 0.5 - SPRITE / 2) / (SPRITE / 2);
      const o = (py * SPRITE + px) * 4;
      img.data[o] = rgb[0];
      img.data[o + 1] = rgb[1];
      img.data[o + 2] = rgb[2];
      img.data[o + 3] = Math.round(alpha(u, v) * 255);
    }
  }
  ctx.putImageData(img, 0, 0);
  return c;
}

function radialSprite(rgb: string, stops: [number, number][]): HTMLCanvasElement {
  const c = canvas();
  const ctx = c.getContext("2d");
  if (!ctx) return c;
  const g = ctx.createRadialGradient(SPRITE / 2, SPRITE / 2, 0, SPRITE / 2, SPRITE / 2, SPRITE / 2);
  for (const [at, a] of stops) g.addColorStop(at, `rgba(${rgb}, ${a})`);
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, SPRITE, SPRITE);
  return c;
}

export function makeSprites(): Sprites {
  return {
    light: pixelSprite([255, 255, 255], sphereLightAlpha),
    shadow: pixelSprite([0, 0, 0], sphereShadowAlpha),
    drop: radialSprite("4, 5, 11", [[0, 0.55], [0.42, 0.24], [1, 0]]),
    glow: radialSprite("150, 170, 228", [[0, 0.5], [0.5, 0.12], [1, 0]]),
  };
}

export interface Draw2DInput {
  ctx: CanvasRenderingContext2D;
  width: number;
  height: number;
  dpr: number;
  camera: Camera;
  order: readonly ViewNode[];
  // the shown nodes, and the edges' ends as numbers into them, source and target in turn
  nodes: readonly ViewNode[];
  ends: Int32Array;
  colors: ReadonlyMap<string, string>;
  settings: GraphSettings;
  hoveredId: string | null;
  neighbours: ReadonlySet<string> | null;
  openPath: string | null;
  theme: { accent: string; fallback: string; label: string; activeLabel: string; font: string };
  motion: boolean;
  sinceIntroMs: number | null;
  seconds: number;
  sprites: Sprites;
}

export const matchesFilter = (title: string, search: string) => {
  const q = search.trim().toLowerCase();
  return q === "" || title.toLowerCase().includes(q);
};

export function draw2d(p: Draw2DInput): void {
  const { ctx, camera: cam, settings } = p;
  const k = cam.k;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, p.width * p.dpr, p.height * p.dpr);
  ctx.setTransform(p.dpr * k, 0, 0, p.dpr * k, p.dpr * (p.width / 2 + cam.x), p.dpr * (p.height / 2 + cam.y));
  const q = !p.motion || p.sinceIntroMs === null ? 1 : clamp(p.sinceIntroMs / INTRO_MS, 0, 1);
  const eased = 1 - (1 - q) ** 3;
  const pulse = p.motion ? 1 + beat(q) * 0.8 : 1;
  const hovered = p.hoveredId;
  const zoomLabel = labelOpacity(k, settings.labelScale);

  ctx.lineWidth = settings.edgeThickness / k;
  ctx.strokeStyle = "rgba(128,146,196,1)";
  ctx.globalAlpha = hovered ? 0.05 : 0.18 * (0.5 + 0.5 * eased);
  ctx.beginPath();
  const mine: [ViewNode, ViewNode][] = [];
  for (let e = 0; e + 1 < p.ends.length; e += 2) {
    const a = p.nodes[p.ends[e]];
    const b = p.nodes[p.ends[e + 1]];
    if (!a || !b) continue;
    if (hovered && (a.id === hovered || b.id === hovered)) {
      mine.push([a, b]);
      continue;
    }
    ctx.moveTo(a.x, a.y);
    ctx.lineTo(b.x, b.y);
  }
  ctx.stroke();
  if (mine.length) {
    ctx.globalAlpha = 0.85;
    ctx.strokeStyle = p.theme.accent;
    ctx.lineWidth = (settings.edgeThickness / k) * 1.8;
    ctx.beginPath();
    for (const [a, b] of mine) {
      ctx.moveTo(a.x, a.y);
      ctx.lineTo(b.x, b.y);
    }
    ctx.stroke();
  }

  const inside = (id: string) => p.neighbours === null || p.neighbours.has(id);
  p.order.forEach((n, i) => {
    if (!matchesFilter(n.title, settings.search)) return;
    const r = n.radius * settings.nodeSize;
    ctx.globalCompositeOperation = "source-over";
    ctx.globalAlpha = inside(n.id) ? 0.4 : 0.12;
    ctx.drawImage(p.sprites.drop, n.x - 1.15 * r + 0.16 * r, n.y - 1.15 * r + 0.5 * r, 2.3 * r, 2.3 * r);
    if (inside(n.id)) {
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha = clamp(0.15 * pulse * (0.82 + 0.18 * Math.sin(0.8 * p.seconds + 0.7 * i)), 0, 0.7);
      ctx.drawImage(p.sprites.glow, n.x - 1.5 * r, n.y - 1.5 * r, 3 * r, 3 * r);
    }
  });
  ctx.globalCompositeOperation = "source-over";

  ctx.font = `${11 / k}px ${p.theme.font}`;
  ctx.textAlign = "center";
  ctx.textBaseline = "top";
  for (const n of p.order) {
    const isHover = n.id === hovered;
    const isOpen = n.path === p.openPath;
    const matches = matchesFilter(n.title, settings.search);
    const dimmed = !inside(n.id) || !matches;
    const r = n.radius * settings.nodeSize * (isHover ? 1.32 : 1);
    const color = isOpen ? p.theme.accent : p.colors.get(n.id) ?? p.theme.fallback;
    if ((isOpen || isHover) && matches) {
      const halo = ctx.createRadialGradient(n.x, n.y, 0, n.x, n.y, 3 * r);
      halo.addColorStop(0, color);
      halo.addColorStop(1, "rgba(0,0,0,0)");
      ctx.globalCompositeOperation = "lighter";
      ctx.globalAlpha = 0.55;
      ctx.fillStyle = halo;
      ctx.beginPath();
      ctx.arc(n.x, n.y, 3 * r, 0, Math.PI * 2);
      ctx.fill();
      ctx.globalCompositeOperation = "source-over";
    }
    ctx.globalAlpha = dimmed ? 0.24 : 1;
    ctx.fillStyle = color;
    ctx.beginPath();
    ctx.arc(n.x, n.y, r, 0, Math.PI * 2);
    ctx.fill();
    ctx.drawImage(p.sprites.shadow, n.x - r, n.y - r, 2 * r, 2 * r);
    ctx.drawImage(p.sprites.light, n.x - r, n.y - r, 2 * r, 2 * r);
    if (isOpen) {
      ctx.globalAlpha = dimmed ? 0.4 : 1;
      ctx.strokeStyle = p.theme.accent;
      ctx.lineWidth = 2 / k;
      ctx.beginPath();
      ctx.arc(n.x, n.y, r + 3 / k, 0, Math.PI * 2);
      ctx.stroke();
    }
    let alpha = isHover || isOpen ? 1 : zoomLabel;
    if (!matches && !isHover) alpha *= 0.2;
    else if (!inside(n.id)) alpha *= 0.25;
    if (alpha > 0.01) {
      ctx.globalAlpha = alpha;
      ctx.fillStyle = isOpen ? p.theme.activeLabel : p.theme.label;
      ctx.fillText(n.title, n.x, n.y + r + 3 / k);
    }
  }
  ctx.globalAlpha = 1;
}
