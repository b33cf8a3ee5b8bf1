// What the graph view needs from the WebGL renderer.
export interface SceneNode {
  x: number;
  y: number;
  r: number;
  color: [number, number, number];
  depth: number;
}

export interface GraphRenderer {
  resize(cssWidth: number, cssHeight: number, dpr: number): void;
  setNodes(nodes: readonly SceneNode[]): void;
  setEdges(segments: Float32Array): void;
  setHighlightEdges(segments: Float32Array): void;
  setCometEdges(segments: Float32Array): void;
  draw(scale: number, panX: number, panY: number, minPx: number, time: number, glow: number, dpr: number): void;
  getError(): number;
  dispose(): void;
}

export type CreateRenderer = (canvas: HTMLCanvasElement) => GraphRenderer;
