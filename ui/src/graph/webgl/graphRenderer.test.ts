import { describe, expect, it } from "vitest";
import { createGraphRenderer } from "./graphRenderer";

// The pixels are checked in the real engine (e2e suite "graph-engine"); here
// only what needs no GPU.
describe("graph renderer creation", () => {
  it("fails with a clear text on a canvas without WebGL2", () => {
    const canvas = document.createElement("canvas");
    canvas.getContext = (() => null) as typeof canvas.getContext;
    expect(() => createGraphRenderer(canvas)).toThrow("WebGL2 is not available");
  });
});
