// The graph's WebGL2 renderer: a vignetted backdrop, soft instanced lines
// with comets on the hovered note's links, and glowing lit spheres. It owns
// only GPU programs and buffers; the view hands it the scene every frame.
//
// The links and glows shade their own edges (the lines' profile fades to
// nothing at their rim, a glow to below what a pixel shows), so the
// context's multisampling adds nothing to them while it multiplies what a
// software rasterizer spends on their many fragments. They are drawn into a
// single-sampled layer, with the blending each pass asks for, and the
// backdrop pass lays the layer over the gradient; the spheres, whose small
// quads gain from multisampling at their borders, are drawn on top of that.
import type { GraphRenderer, SceneNode } from "../rendererPort";
import {
  BACKGROUND_FS,
  BACKGROUND_VS,
  GLOW_FS,
  LINE_FS,
  LINE_PARTICLE_FS,
  NODE_FS,
  NODE_VS,
  SEGMENT_LINE_VS,
  SEGMENT_VS,
  WIDE_LINE_FS,
  WIDE_LINE_PARTICLE_FS,
} from "./shaders";

export const NODE_FLOATS = 7;
export const SEGMENT_FLOATS = 4;
// links drawn per draw call
export const SEGMENT_BATCH = 16384;
export const GLOW_EXTENT = 3.2;
const PLAIN_LINE = { width: 1.6, color: [0.44, 0.56, 0.9], alpha: 0.3 } as const;
const HIGHLIGHT_LINE = { width: 2.6, color: [1, 0.86, 0.38], alpha: 0.95 } as const;
// Wide lines are drawn when the engine can draw them this wide: a line's
// width is measured along x or y, so a diagonal needs √2 times its width.
const WIDE_LINE_ROOM = 8;
const DIAGONAL = Math.SQRT2;
// A glow fragment adds colour × 0.9 × g² × amp² (g = t^2.4) to the frame; an
// 8-bit buffer rounds an addition under half a level away, so that rim of
// the quad is left out.
const UNSEEN = 0.5 / 255;

/** The share of the glow quad (from its centre) whose fragments can change a pixel. */
function glowTrim(glow: number): number {
  const amp = Math.max(glow, 1e-6);
  const tMin = Math.min(1, (UNSEEN / (0.9 * amp * amp)) ** (1 / 4.8));
  return Math.min(1, Math.max(1 / GLOW_EXTENT, 1 - tMin));
}

type GL = WebGL2RenderingContext;

interface Program {
  program: WebGLProgram;
  uniforms: Record<string, WebGLUniformLocation | null>;
}

function compile(gl: GL, type: number, source: string): WebGLShader {
  const shader = gl.createShader(type);
  if (!shader) throw new Error("createShader failed");
  gl.shaderSource(shader, source);
  gl.compileShader(shader);
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    const log = gl.getShaderInfoLog(shader) ?? "";
    gl.deleteShader(shader);
    throw new Error(`shader compile failed: ${log}`);
  }
  return shader;
}

function link(gl: GL, name: string, vs: string, fs: string, uniforms: string[]): Program {
  const v = compile(gl, gl.VERTEX_SHADER, vs);
  const f = compile(gl, gl.FRAGMENT_SHADER, fs);
  const program = gl.createProgram();
  if (!program) throw new Error(`createProgram (${name}) failed`);
  gl.attachShader(program, v);
  gl.attachShader(program, f);
  gl.linkProgram(program);
  // the program keeps its compiled stages
  gl.deleteShader(v);
  gl.deleteShader(f);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    const log = gl.getProgramInfoLog(program) ?? "";
    gl.deleteProgram(program);
    throw new Error(`${name} program link failed: ${log}`);
  }
  return { program, uniforms: Object.fromEntries(uniforms.map((u) => [u, gl.getUniformLocation(program, u)])) };
}

const NODE_UNIFORMS = ["uViewport", "uScale", "uPan", "uMinPx", "uExtent", "uTrim", "uTime"];
const SEGMENT_UNIFORMS = ["uViewport", "uScale", "uPan", "uWidth", "uColor", "uAlpha"];

/** The single-sampled layer the links and glows are drawn into, sized to the drawing buffer. */
interface Layer {
  texture: WebGLTexture | null;
  framebuffer: WebGLFramebuffer | null;
  width: number;
  height: number;
  complete: boolean;
}

// Sizes the layer to the drawing buffer when that changed; false when the
// engine gave no usable layer, and the passes are then drawn straight onto
// the canvas.
function prepareLayer(gl: GL, layer: Layer, width: number, height: number): boolean {
  if (!layer.texture || !layer.framebuffer) return false;
  if (layer.width !== width || layer.height !== height) {
    gl.bindTexture(gl.TEXTURE_2D, layer.texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
    // one level, read texel by texel
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.bindFramebuffer(gl.FRAMEBUFFER, layer.framebuffer);
    gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, layer.texture, 0);
    layer.complete = gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE;
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    layer.width = width;
    layer.height = height;
  }
  return layer.complete;
}

interface SegmentSet {
  vao: WebGLVertexArrayObject;
  buffer: WebGLBuffer;
  count: number;
  /** bytes the buffer holds; it grows and is rewritten in place */
  room: number;
}

// Writes data into a buffer that grows to the largest size seen, so a frame
// rewrites the storage instead of making it anew.
function writeBuffer(gl: GL, target: number, data: Float32Array, room: number): number {
  if (data.byteLength > room) {
    gl.bufferData(target, data, gl.DYNAMIC_DRAW);
    return data.byteLength;
  }
  if (data.byteLength > 0) gl.bufferSubData(target, 0, data);
  return room;
}

export function createGraphRenderer(canvas: HTMLCanvasElement): GraphRenderer {
  // No pass tests depth or stencil: without those buffers the multisampled
  // drawing buffer is half its size.
  const gl = canvas.getContext("webgl2", { antialias: true, alpha: true, premultipliedAlpha: false, depth: false, stencil: false }) as GL | null;
  if (!gl) throw new Error("WebGL2 is not available");

  const programs: Program[] = [];
  const vaos: WebGLVertexArrayObject[] = [];
  const buffers: WebGLBuffer[] = [];
  const layer: Layer = { texture: null, framebuffer: null, width: 0, height: 0, complete: false };
  const dispose = () => {
    if (layer.texture) gl.deleteTexture(layer.texture);
    if (layer.framebuffer) gl.deleteFramebuffer(layer.framebuffer);
    layer.texture = layer.framebuffer = null;
    buffers.forEach((b) => gl.deleteBuffer(b));
    vaos.forEach((v) => gl.deleteVertexArray(v));
    programs.forEach((p) => gl.deleteProgram(p.program));
    buffers.length = vaos.length = programs.length = 0;
  };

  try {
    const background = link(gl, "background", BACKGROUND_VS, BACKGROUND_FS, ["uBuffer", "uLayer", "uLayered"]);
    programs.push(background);
    const node = link(gl, "node", NODE_VS, NODE_FS, NODE_UNIFORMS);
    programs.push(node);
    const glow = link(gl, "glow", NODE_VS, GLOW_FS, [...NODE_UNIFORMS, "uGlow"]);
    programs.push(glow);
    const range = gl.getParameter(gl.ALIASED_LINE_WIDTH_RANGE) as Float32Array | null;
    const wide = !!range && range[1] >= WIDE_LINE_ROOM;
    const line = link(gl, "line", wide ? SEGMENT_LINE_VS : SEGMENT_VS, wide ? WIDE_LINE_FS : LINE_FS, SEGMENT_UNIFORMS);
    programs.push(line);
    const particle = link(gl, "line-particle", wide ? SEGMENT_LINE_VS : SEGMENT_VS, wide ? WIDE_LINE_PARTICLE_FS : LINE_PARTICLE_FS, [
      ...SEGMENT_UNIFORMS,
      "uTime",
    ]);
    programs.push(particle);

    const newBuffer = (what: string) => {
      const b = gl.createBuffer();
      if (!b) throw new Error(what);
      buffers.push(b);
      return b;
    };
    const newVao = (what: string) => {
      const v = gl.createVertexArray();
      if (!v) throw new Error(what);
      vaos.push(v);
      return v;
    };

    // the unit quad, drawn as a strip for the backdrop and instanced for nodes
    const bgVao = newVao("createVertexArray (bg) failed");
    const quad = newBuffer("createBuffer failed");
    gl.bindVertexArray(bgVao);
    gl.bindBuffer(gl.ARRAY_BUFFER, quad);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, -1, 1, 1, 1]), gl.STATIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);

    const nodeVao = newVao("createVertexArray failed");
    const nodeBuffer = newBuffer("createBuffer failed");
    gl.bindVertexArray(nodeVao);
    gl.bindBuffer(gl.ARRAY_BUFFER, quad);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.bindBuffer(gl.ARRAY_BUFFER, nodeBuffer);
    const stride = NODE_FLOATS * 4;
    // x, y | radius | r, g, b | depth
    [[1, 2, 0], [2, 1, 2], [3, 3, 3], [4, 1, 6]].forEach(([loc, size, offset]) => {
      gl.enableVertexAttribArray(loc);
      gl.vertexAttribPointer(loc, size, gl.FLOAT, false, stride, offset * 4);
      gl.vertexAttribDivisor(loc, 1);
    });

    // the segment quad: x along the segment, y across it; or a line's two ends
    const segQuad = gl.createBuffer();
    if (!segQuad) throw new Error("createVertexArray/Buffer (seg) failed");
    buffers.push(segQuad);
    gl.bindBuffer(gl.ARRAY_BUFFER, segQuad);
    gl.bufferData(gl.ARRAY_BUFFER, new Float32Array(wide ? [0, 1] : [0, -1, 0, 1, 1, -1, 1, 1]), gl.STATIC_DRAW);
    const segmentSet = (): SegmentSet => {
      const vao = gl.createVertexArray();
      const buffer = gl.createBuffer();
      if (vao) vaos.push(vao);
      if (buffer) buffers.push(buffer);
      if (!vao || !buffer) throw new Error("createVertexArray/Buffer (seg) failed");
      gl.bindVertexArray(vao);
      gl.bindBuffer(gl.ARRAY_BUFFER, segQuad);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, wide ? 1 : 2, gl.FLOAT, false, 0, 0);
      gl.bindBuffer(gl.ARRAY_BUFFER, buffer);
      gl.enableVertexAttribArray(1);
      gl.vertexAttribPointer(1, 4, gl.FLOAT, false, SEGMENT_FLOATS * 4, 0);
      gl.vertexAttribDivisor(1, 1);
      return { vao, buffer, count: 0, room: 0 };
    };
    const edges = segmentSet();
    const highlights = segmentSet();
    const comets = segmentSet();
    gl.bindVertexArray(null);
    gl.enable(gl.BLEND);
    layer.texture = gl.createTexture();
    layer.framebuffer = gl.createFramebuffer();
    gl.useProgram(background.program);
    gl.uniform1i(background.uniforms.uLayer, 0);

    let nodeData = new Float32Array(0);
    let nodeCount = 0;
    let nodeRoom = 0;

    const upload = (set: SegmentSet, segments: Float32Array) => {
      set.count = Math.floor(segments.length / SEGMENT_FLOATS);
      gl.bindBuffer(gl.ARRAY_BUFFER, set.buffer);
      set.room = writeBuffer(gl, gl.ARRAY_BUFFER, segments.subarray(0, set.count * SEGMENT_FLOATS), set.room);
    };

    // Colour blends as the passes ask; the canvas alpha is kept at 1, so the
    // page never shows through a half-covered pixel.
    const blendOver = () => gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE_MINUS_SRC_ALPHA, gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    const blendAdd = () => gl.blendFuncSeparate(gl.SRC_ALPHA, gl.ONE, gl.ZERO, gl.ONE);

    return {
      resize(cssWidth, cssHeight, dpr) {
        const w = Math.max(1, Math.round(cssWidth * dpr));
        const h = Math.max(1, Math.round(cssHeight * dpr));
        if (canvas.width !== w) canvas.width = w;
        if (canvas.height !== h) canvas.height = h;
        gl.viewport(0, 0, w, h);
      },

      setNodes(list: readonly SceneNode[]) {
        nodeCount = list.length;
        // grows to the largest graph seen and is never shrunk
        if (nodeData.length < nodeCount * NODE_FLOATS) nodeData = new Float32Array(nodeCount * NODE_FLOATS);
        for (let i = 0, o = 0; i < nodeCount; i++, o += NODE_FLOATS) {
          const n = list[i];
          nodeData[o] = n.x;
          nodeData[o + 1] = n.y;
          nodeData[o + 2] = n.r;
          nodeData[o + 3] = n.color[0];
          nodeData[o + 4] = n.color[1];
          nodeData[o + 5] = n.color[2];
          nodeData[o + 6] = Math.min(1, Math.max(0, n.depth));
        }
        gl.bindBuffer(gl.ARRAY_BUFFER, nodeBuffer);
        nodeRoom = writeBuffer(gl, gl.ARRAY_BUFFER, nodeData.subarray(0, nodeCount * NODE_FLOATS), nodeRoom);
      },
      setEdges: (s) => upload(edges, s),
      setHighlightEdges: (s) => upload(highlights, s),
      setCometEdges: (s) => upload(comets, s),

      draw(scale, panX, panY, minPx, time, glowStrength, dpr) {
        const w = gl.drawingBufferWidth;
        const h = gl.drawingBufferHeight;

        const layered = prepareLayer(gl, layer, w, h);
        // the backdrop, over the whole buffer with blending off; with the
        // layer, once the links and glows are in it
        const backdrop = () => {
          gl.bindFramebuffer(gl.FRAMEBUFFER, null);
          gl.disable(gl.BLEND);
          gl.useProgram(background.program);
          gl.uniform2f(background.uniforms.uBuffer, w, h);
          gl.uniform1i(background.uniforms.uLayered, layered ? 1 : 0);
          if (layered) {
            gl.activeTexture(gl.TEXTURE0);
            gl.bindTexture(gl.TEXTURE_2D, layer.texture);
          }
          gl.bindVertexArray(bgVao);
          gl.drawArrays(gl.TRIANGLE_STRIP, 0, 4);
          gl.enable(gl.BLEND);
        };
        if (layered) {
          gl.bindFramebuffer(gl.FRAMEBUFFER, layer.framebuffer);
          gl.clearColor(0, 0, 0, 0);
          gl.clear(gl.COLOR_BUFFER_BIT);
        } else backdrop();

        gl.enable(gl.BLEND);
        blendOver();
        const lines = (p: Program, set: SegmentSet, style: { width: number; color: readonly number[]; alpha: number }) => {
          if (set.count === 0) return;
          gl.useProgram(p.program);
          gl.uniform2f(p.uniforms.uViewport, w, h);
          gl.uniform1f(p.uniforms.uScale, scale);
          gl.uniform2f(p.uniforms.uPan, panX, panY);
          gl.uniform1f(p.uniforms.uWidth, style.width * dpr);
          gl.uniform3f(p.uniforms.uColor, style.color[0], style.color[1], style.color[2]);
          gl.uniform1f(p.uniforms.uAlpha, style.alpha);
          if (p === particle) gl.uniform1f(p.uniforms.uTime, time);
          gl.bindVertexArray(set.vao);
          if (wide) gl.lineWidth(Math.min(range![1], style.width * dpr * DIAGONAL));
          // A software rasterizer bins every instance of a draw before it
          // draws one, and keeps the store it grew: a big graph's links in
          // one draw took over a hundred megabytes (a few batches handed
          // over with flushes still took half of that). Drawn in batches,
          // each waited for, the binned links in hand stay one batch.
          const batched = set.count > SEGMENT_BATCH;
          if (batched) gl.bindBuffer(gl.ARRAY_BUFFER, set.buffer);
          for (let at = 0; at < set.count; at += SEGMENT_BATCH) {
            const count = Math.min(SEGMENT_BATCH, set.count - at);
            if (batched) gl.vertexAttribPointer(1, 4, gl.FLOAT, false, SEGMENT_FLOATS * 4, at * SEGMENT_FLOATS * 4);
            if (wide) gl.drawArraysInstanced(gl.LINES, 0, 2, count);
            else gl.drawArraysInstanced(gl.TRIANGLE_STRIP, 0, 4, count);
            if (batched) gl.finish();
          }
          if (batched) gl.vertexAttribPointer(1, 4, gl.FLOAT, false, SEGMENT_FLOATS * 4, 0);
        };
        lines(line, edges, PLAIN_LINE);
        lines(line, highlights, HIGHLIGHT_LINE);
        lines(particle, comets, HIGHLIGHT_LINE);

        if (nodeCount === 0) {
          if (layered) backdrop();
          gl.bindVertexArray(null);
          return;
        }
        gl.bindVertexArray(nodeVao);
        const nodes = (p: Program, extent: number, trim: number) => {
          gl.useProgram(p.program);
          gl.uniform2f(p.uniforms.uViewport, w, h);
          gl.uniform1f(p.uniforms.uScale, scale);
          gl.uniform2f(p.uniforms.uPan, panX, panY);
          gl.uniform1f(p.uniforms.uMinPx, minPx);
          gl.uniform1f(p.uniforms.uExtent, extent);
          gl.uniform1f(p.uniforms.uTrim, trim);
          gl.uniform1f(p.uniforms.uTime, time);
          gl.drawArraysInstanced(gl.TRIANGLE_STRIP, 0, 4, nodeCount);
        };
        blendAdd();
        gl.useProgram(glow.program);
        gl.uniform1f(glow.uniforms.uGlow, glowStrength);
        nodes(glow, GLOW_EXTENT, glowTrim(glowStrength));
        if (layered) {
          backdrop();
          gl.bindVertexArray(nodeVao);
        }
        blendOver();
        nodes(node, 1, 1);
        gl.bindVertexArray(null);
      },

      getError: () => gl.getError(),
      // The context's drawing buffers and the engine's own state for it go
      // now, not whenever the canvas is collected.
      dispose: () => {
        // the drawing buffers shrink to a pixel first: a lost context keeps
        // its buffers until the canvas itself is collected
        canvas.width = 1;
        canvas.height = 1;
        gl.viewport(0, 0, 1, 1);
        gl.clear(gl.COLOR_BUFFER_BIT);
        gl.finish();
        dispose();
        gl.getExtension("WEBGL_lose_context")?.loseContext();
      },
    };
  } catch (e) {
    dispose();
    throw e;
  }
}
