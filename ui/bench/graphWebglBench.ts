// The graph renderer's frame in the real engine: uploading a moving scene of
// n nodes and its links and drawing it on a 1200 × 800 canvas, until the GPU
// has finished (a one-pixel read waits for it). The scene is sized as the
// graph view sizes it: its size factor, node size 0.4, glow strength and a
// fitted camera. Links mostly join near neighbours, as in a settled layout
// (on the sunflower spiral, index steps of Fibonacci numbers are neighbours),
// and one in ten runs anywhere.
import { createGraphRenderer } from "../src/graph/webgl/graphRenderer";
import type { SceneNode } from "../src/graph/rendererPort";

const NEAR_STEPS = [13, 21, 34, 55, 89];

// `multisample` false asks the engine for a context without multisampling
// (everything else as the renderer asks), to show what it costs.
export async function measureWebglFrame(
  nodes: number,
  links: number,
  frames: number,
  multisample = true,
): Promise<{ frameMs: number[]; nodes: number; links: number; dpr: number }> {
  const canvas = document.createElement("canvas");
  canvas.style.cssText = "position:fixed;left:0;top:0;width:1200px;height:800px;z-index:99999";
  document.body.appendChild(canvas);
  if (!multisample) {
    const own = canvas.getContext.bind(canvas) as (type: string, options?: object) => RenderingContext | null;
    (canvas as unknown as { getContext: typeof own }).getContext = (type, options) => own(type, { ...options, antialias: false });
  }
  const dpr = window.devicePixelRatio || 1;
  const renderer = createGraphRenderer(canvas);
  renderer.resize(1200, 800, dpr);
  const gl = canvas.getContext("webgl2")!;
  let seed = 99;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const S = Math.min(1, 60 / Math.sqrt(Math.max(1, nodes)));
  const spread = 60 + Math.sqrt(nodes) * 40;
  const scene: SceneNode[] = Array.from({ length: nodes }, (_, i) => {
    const a = i * 2.399963;
    const d = spread * Math.sqrt((i + 0.5) / nodes);
    const radius = Math.max(3.2, Math.min(3.2 + (rand() * 12) ** 0.62 * 2.4, 40));
    return { x: Math.cos(a) * d, y: Math.sin(a) * d, r: radius * 0.4 * S, color: [0.36, 0.56, 0.98], depth: rand() };
  });
  const ends = Array.from({ length: links }, (_, i) => {
    const a = i % nodes;
    const b = rand() < 0.1 ? Math.floor(rand() * nodes) : (a + NEAR_STEPS[Math.floor(rand() * NEAR_STEPS.length)]) % nodes;
    return [a, b];
  });
  const segments = new Float32Array(links * 4);
  const k = Math.min((1200 - 80) / (2 * spread), (800 - 80) / (2 * spread));
  const glow = Math.min(2.2, Math.max(0.3, (1.3 * 60) / Math.sqrt(Math.max(1, nodes))));
  const none = new Float32Array(0);
  const pixel = new Uint8Array(4);
  const frameMs: number[] = [];
  for (let f = 0; f < frames + 2; f++) {
    const t = performance.now();
    // the layout moved every node a little since the last frame
    for (const n of scene) {
      n.x += (rand() - 0.5) * 0.5;
      n.y += (rand() - 0.5) * 0.5;
    }
    ends.forEach(([a, b], i) => {
      segments[i * 4] = scene[a].x;
      segments[i * 4 + 1] = scene[a].y;
      segments[i * 4 + 2] = scene[b].x;
      segments[i * 4 + 3] = scene[b].y;
    });
    renderer.setNodes(scene);
    renderer.setEdges(segments);
    renderer.setHighlightEdges(none);
    renderer.setCometEdges(none);
    renderer.draw(k * dpr, 600 * dpr, 400 * dpr, 2.1, f / 60, glow, dpr);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    // the first two frames warm up
    if (f >= 2) frameMs.push(performance.now() - t);
    await new Promise((r) => setTimeout(r, 0));
  }
  renderer.dispose();
  canvas.remove();
  return { frameMs, nodes, links, dpr };
}
