// A short burst of confetti falling over a canvas, for celebrations.
import "./confetti.css";

export const CONFETTI_COLORS = ["#f97316", "#facc15", "#4ade80", "#38bdf8", "#a78bfa", "#fb7185"] as const;

export interface ConfettiOptions {
  random?: () => number;
  count?: number;
}

const GRAVITY = 0.08;

interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  rotation: number;
  spin: number;
  size: number;
  color: string;
}

// Starts the burst; the result stops it early and clears the canvas.
export function burstConfetti(canvas: HTMLCanvasElement, { random = Math.random, count = 120 }: ConfettiOptions = {}): () => void {
  const ctx = canvas.getContext("2d");
  if (!ctx) return () => {};

  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  canvas.width = Math.max(1, Math.floor(w * ratio));
  canvas.height = Math.max(1, Math.floor(h * ratio));
  ctx.scale(ratio, ratio);

  const particles: Particle[] = [];
  for (let i = 0; i < count; i++) {
    // Drawn in this order so that a given random sequence gives the same burst.
    const x = random() * w;
    const y = -20 - random() * h * 0.4;
    const vx = (random() - 0.5) * 3;
    const vy = 2 + random() * 4;
    const rotation = random() * 2 * Math.PI;
    const spin = (random() - 0.5) * 0.3;
    const size = 5 + random() * 6;
    const color = CONFETTI_COLORS[Math.floor(random() * CONFETTI_COLORS.length)];
    particles.push({ x, y, vx, vy, rotation, spin, size, color });
  }

  let stopped = false;
  let frame = 0;

  const step = () => {
    if (stopped) return;
    ctx.clearRect(0, 0, w, h);
    let alive = 0;
    for (const p of particles) {
      p.vy += GRAVITY;
      p.x += p.vx;
      p.y += p.vy;
      p.rotation += p.spin;
      if (p.y >= h + 20) continue; // fallen out of sight: nothing to draw
      alive++;
      ctx.save();
      ctx.translate(p.x, p.y);
      ctx.rotate(p.rotation);
      ctx.fillStyle = p.color;
      ctx.fillRect(-p.size / 2, (-p.size * 0.6) / 2, p.size, p.size * 0.6);
      ctx.restore();
    }
    if (alive === 0) {
      ctx.clearRect(0, 0, w, h);
      frame = 0;
      return;
    }
    frame = requestAnimationFrame(step);
  };
  frame = requestAnimationFrame(step);

  return () => {
    stopped = true;
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    ctx.clearRect(0, 0, w, h);
  };
}
