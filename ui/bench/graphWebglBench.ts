// The graph renderer's frame in the real engine: uploading a moving scene of
// n nodes and its links and drawing it on a 1200 × 800 canvas, until the GPU
// has finished (a one-pixel read waits for it). The layout's motion between
// frames is made before the clock starts: it stands in for the layout, whose
// tick is measured on its own. The scene is sized as the
// graph view sizes it: its size factor, node size 0.4, glow strength and a
// fitted camera. Links mostly join near neighbours, as in a settled layout
// (on the sunflower spiral, index steps of Fibonacci numbers are neighbours),
// and one in ten runs anywhere.
import { createGraphRenderer } from "../src/graph/webgl/graphRenderer";
import type { SceneNode } from "../src/graph/rendererPort";

const NEAR_STEPS = [13, 21, 34, 55, 89];

function overlayCanvas(): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.style.cssText = "position:fixed;left:0;top:0;width:1200px;height:800px;z-index:99999";
  document.body.appendChild(canvas);
  return canvas;
}

// A scene as the view builds it and a frame's worth of layout motion.
function movingScene(nodes: number, links: number) {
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
  // the layout moved every node a little since the last frame
  const move = () => {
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
  };
  return { scene, segments, k, glow, move };
}

// `singleSampled` true asks the engine for a context without multisampling
// (everything else as the renderer asks), to show what multisampling costs.
export async function measureWebglFrame(
  nodes: number,
  links: number,
  frames: number,
  singleSampled = false,
): Promise<{ frameMs: number[]; nodes: number; links: number; dpr: number }> {
  const canvas = overlayCanvas();
  if (singleSampled) {
    const own = canvas.getContext.bind(canvas) as (type: string, options?: object) => RenderingContext | null;
    (canvas as unknown as { getContext: typeof own }).getContext = (type, options) => own(type, { ...options, antialias: false });
  }
  const dpr = window.devicePixelRatio || 1;
  const renderer = createGraphRenderer(canvas);
  renderer.resize(1200, 800, dpr);
  const gl = canvas.getContext("webgl2")!;
  const { scene, segments, k, glow, move } = movingScene(nodes, links);
  const none = new Float32Array(0);
  const pixel = new Uint8Array(4);
  const frameMs: number[] = [];
  for (let f = 0; f < frames + 2; f++) {
    move();
    const t = performance.now();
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

// The floor under the frame: the same engine and the same moving scene,
// uploaded the same way, drawing only what no look can do without (every
// link as a plain one-pixel line, every node as one plain square of the
// smallest on-screen size, no backdrop, blending, glow or lighting), and
// waiting for the GPU the same way; on a context with or without the
// multisampling the renderer asks for.
const FLOOR_VS = `#version 300 es
layout(location = 0) in vec2 aPos;
uniform vec2 uView;
uniform float uScale;
void main() {
  vec2 s = aPos * uScale + uView * 0.5;
  gl_Position = vec4(s.x / (uView.x * 0.5) - 1.0, 1.0 - s.y / (uView.y * 0.5), 0.0, 1.0);
  gl_PointSize = 4.2;
}`;
const FLOOR_FS = `#version 300 es
precision mediump float;
out vec4 outColor;
void main() { outColor = vec4(0.44, 0.56, 0.9, 1.0); }`;

export async function measureWebglFloor(
  nodes: number,
  links: number,
  frames: number,
  multisampled = false,
): Promise<{ frameMs: number[] }> {
  const canvas = overlayCanvas();
  const gl = canvas.getContext("webgl2", { antialias: multisampled, alpha: true, premultipliedAlpha: false })!;
  const dpr = window.devicePixelRatio || 1;
  canvas.width = Math.round(1200 * dpr);
  canvas.height = Math.round(800 * dpr);
  gl.viewport(0, 0, canvas.width, canvas.height);
  const shader = (type: number, src: string) => {
    const sh = gl.createShader(type)!;
    gl.shaderSource(sh, src);
    gl.compileShader(sh);
    return sh;
  };
  const program = gl.createProgram()!;
  gl.attachShader(program, shader(gl.VERTEX_SHADER, FLOOR_VS));
  gl.attachShader(program, shader(gl.FRAGMENT_SHADER, FLOOR_FS));
  gl.linkProgram(program);
  gl.useProgram(program);
  gl.uniform2f(gl.getUniformLocation(program, "uView"), canvas.width, canvas.height);
  const lineBuf = gl.createBuffer();
  const pointBuf = gl.createBuffer();
  const vao = gl.createVertexArray();
  gl.bindVertexArray(vao);
  gl.enableVertexAttribArray(0);
  const { scene, segments, k, move } = movingScene(nodes, links);
  gl.uniform1f(gl.getUniformLocation(program, "uScale"), k * dpr);
  const points = new Float32Array(nodes * 2);
  const pixel = new Uint8Array(4);
  const frameMs: number[] = [];
  for (let f = 0; f < frames + 2; f++) {
    move();
    const t = performance.now();
    scene.forEach((n, i) => {
      points[i * 2] = n.x;
      points[i * 2 + 1] = n.y;
    });
    gl.clearColor(0.06, 0.07, 0.1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.bindBuffer(gl.ARRAY_BUFFER, lineBuf);
    gl.bufferData(gl.ARRAY_BUFFER, segments, gl.DYNAMIC_DRAW);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.drawArrays(gl.LINES, 0, links * 2);
    gl.bindBuffer(gl.ARRAY_BUFFER, pointBuf);
    gl.bufferData(gl.ARRAY_BUFFER, points, gl.DYNAMIC_DRAW);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.drawArrays(gl.POINTS, 0, nodes);
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
    if (f >= 2) frameMs.push(performance.now() - t);
    await new Promise((r) => setTimeout(r, 0));
  }
  gl.deleteBuffer(lineBuf);
  gl.deleteBuffer(pointBuf);
  gl.deleteVertexArray(vao);
  gl.deleteProgram(program);
  canvas.remove();
  return { frameMs };
}
