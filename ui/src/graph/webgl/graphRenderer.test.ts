// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { createGraphRenderer, SEGMENT_BATCH, SEGMENT_FLOATS } from "./graphRenderer";

// The pixels are checked in the real engine (e2e suite "graph-engine"); here
// the creation failures, on a stand-in context that fails where told.
type Failure = "shaderObject" | "compile" | "programObject" | "link" | "bgVao" | "nodeVao" | "buffer" | "segVao";

function fakeContext(fail: Failure | null, failAt = 0) {
  const made = { programs: 0, vaos: 0, buffers: 0, textures: 0, framebuffers: 0 };
  const context = { lost: 0 };
  const deleted = { programs: 0, vaos: 0, buffers: 0, textures: 0, framebuffers: 0 };
  const calls: unknown[][] = [];
  let vaoCalls = 0;
  let bufferCalls = 0;
  let links = 0;
  const handlers: Record<string, (...a: unknown[]) => unknown> = {
    createShader: () => (fail === "shaderObject" ? null : {}),
    getShaderParameter: () => fail !== "compile",
    getShaderInfoLog: () => "0:3: syntax error",
    createProgram: () => (fail === "programObject" && made.programs === failAt ? null : (made.programs++, {})),
    getProgramParameter: () => !(fail === "link" && links++ === failAt),
    getProgramInfoLog: () => "varying mismatch",
    createVertexArray: () => {
      vaoCalls++;
      if ((fail === "bgVao" && vaoCalls === 1) || (fail === "nodeVao" && vaoCalls === 2) || (fail === "segVao" && vaoCalls === 3)) return null;
      made.vaos++;
      return {};
    },
    createBuffer: () => {
      bufferCalls++;
      if (fail === "buffer" && bufferCalls === 2) return null;
      made.buffers++;
      return {};
    },
    createTexture: () => (made.textures++, {}),
    createFramebuffer: () => (made.framebuffers++, {}),
    deleteTexture: () => void deleted.textures++,
    deleteFramebuffer: () => void deleted.framebuffers++,
    deleteProgram: () => void deleted.programs++,
    deleteVertexArray: () => void deleted.vaos++,
    deleteBuffer: () => void deleted.buffers++,
    getExtension: (name: unknown) => (name === "WEBGL_lose_context" ? { loseContext: () => void context.lost++ } : null),
    drawArraysInstanced: (_mode: unknown, _first: unknown, _verts: unknown, instances: unknown) => void calls.push(["draw", instances]),
    vertexAttribPointer: (loc: unknown, _size: unknown, _type: unknown, _norm: unknown, _stride: unknown, offset: unknown) =>
      void (loc === 1 && calls.push(["from", offset])),
    flush: () => void calls.push(["flush"]),
    finish: () => void calls.push(["finish"]),
  };
  const gl = new Proxy({}, { get: (_t, key: string) => handlers[key] ?? (/^[A-Z_0-9]+$/.test(key) ? key : () => undefined) });
  const canvas = { getContext: (type: string) => (type === "webgl2" ? gl : null) } as unknown as HTMLCanvasElement;
  return { canvas, made, deleted, context, calls };
}

describe("graph renderer creation", () => {
  it("fails with a clear text on a canvas without WebGL2", () => {
    const canvas = document.createElement("canvas");
    canvas.getContext = (() => null) as typeof canvas.getContext;
    expect(() => createGraphRenderer(canvas)).toThrow("WebGL2 is not available");
  });

  it.each<[Failure, number, string]>([
    ["shaderObject", 0, "createShader failed"],
    ["compile", 0, "shader compile failed: 0:3: syntax error"],
    ["programObject", 2, "createProgram (glow) failed"],
    ["link", 0, "background program link failed: varying mismatch"],
    ["link", 4, "line-particle program link failed: varying mismatch"],
    ["bgVao", 0, "createVertexArray (bg) failed"],
    ["nodeVao", 0, "createVertexArray failed"],
    ["buffer", 0, "createBuffer failed"],
    ["segVao", 0, "createVertexArray/Buffer (seg) failed"],
  ])("%s failing (at %i) throws %j and frees what was made", (fail, at, text) => {
    const { canvas, made, deleted } = fakeContext(fail, at);
    expect(() => createGraphRenderer(canvas)).toThrow(text);
    expect(deleted).toEqual(made);
  });

  it("dispose frees every program, vertex array, buffer and the links' layer, and lets the context go", () => {
    const { canvas, made, deleted, context } = fakeContext(null);
    const r = createGraphRenderer(canvas);
    expect(made).toEqual({ programs: 5, vaos: 5, buffers: 6, textures: 1, framebuffers: 1 });
    expect(context.lost).toBe(0);
    r.dispose();
    expect(deleted).toEqual(made);
    expect(context.lost).toBe(1);
    // its drawing buffers shrunk to a pixel, which a lost context would keep at full size
    expect([canvas.width, canvas.height]).toEqual([1, 1]);
  });
});

describe("graph renderer links", () => {
  // the segment draws of one frame: instance counts, where each batch starts (bytes) and the hand-overs
  const frame = (links: number) => {
    const { canvas, calls } = fakeContext(null);
    const r = createGraphRenderer(canvas);
    r.setEdges(new Float32Array(links * SEGMENT_FLOATS));
    r.setNodes([]);
    calls.length = 0;
    r.draw(1, 0, 0, 1, 0, 1, 1);
    return calls;
  };
  const at = (k: number) => ["from", k * SEGMENT_BATCH * SEGMENT_FLOATS * 4];
  it.each([
    [1, [["draw", 1]]],
    [SEGMENT_BATCH, [["draw", SEGMENT_BATCH]]],
    [
      4 * SEGMENT_BATCH + 5,
      [at(0), ["draw", SEGMENT_BATCH], ["finish"], at(1), ["draw", SEGMENT_BATCH], ["finish"], at(2), ["draw", SEGMENT_BATCH], ["finish"], at(3), ["draw", SEGMENT_BATCH], ["finish"], at(4), ["draw", 5], ["finish"], at(0)],
    ],
  ])("%i links: every link drawn once, in batches from where the last ended, the next frame starting at the first", (links, expected) => {
    expect(frame(links)).toEqual(expected);
  });
});
