// The graph view's engine: data, rebuilds, the layout on the main thread or
// in the worker, the frame loop, the drawing (WebGL or 2D) and the pointer.
// The React view shows its snapshot and forwards the panel's changes.
import { boundsOf, fitCamera, hitTest, MIN_NODE_PX, movedBeyondClick, screenToWorld, wheelZoom, type Camera } from "./camera";
import { draw2d, makeSprites, type Sprites } from "./draw2d";
import { flowEnergy, glowStrength, INTRO_MS, sizeFactor } from "./flowEnergy";
import { colorNodes, type LegendRow } from "./graphColors";
import { edgeCount, type GraphData } from "./graphData";
import { GraphLoader, type GraphSource } from "./graphLoader";
import { DEFAULT_GRAPH_SETTINGS, loadGraphSettings, saveGraphSettings, settingsEffect, type GraphSettings } from "./graphSettings";
import type { LayoutForces, LayoutWorker, WorkerOut } from "./layoutPort";
import { MainLayout } from "./mainLayout";
import type { CreateRenderer, GraphRenderer } from "./rendererPort";
import { drawingOrder, flowScale, mergeLayoutNodes, selectVisibleNodes, shownEdges, shownNumbers, type ViewNode } from "./visibleNodes";
import { drawLabels, LABEL_PX as LABEL_FONT_PX, placeLabels, type PlacedLabel } from "./sceneLabels";
import { neighbourhood, SceneBuilder } from "./webglScene";

export const WORKER_THRESHOLD = 8000;
const REST_ALPHA_TARGET = 0.012;

export interface GraphSnapshot {
  loading: boolean;
  error: string | null;
  loaded: boolean;
  settings: GraphSettings;
  visibleCount: number;
  edgeCount: number;
  totalCount: number;
  settling: boolean;
  legend: LegendRow[];
  webglError: string | null;
  tooltip: { title: string; x: number; y: number } | null;
}

export const FIRST_SNAPSHOT: GraphSnapshot = {
  loading: true,
  error: null,
  loaded: false,
  settings: { ...DEFAULT_GRAPH_SETTINGS },
  visibleCount: 0,
  edgeCount: 0,
  totalCount: 0,
  settling: false,
  legend: [],
  webglError: null,
  tooltip: null,
};

export interface GraphDeps {
  source: GraphSource;
  forces: LayoutForces;
  createRenderer: CreateRenderer | null;
  createWorker: (() => LayoutWorker) | null;
  openNote(path: string): void;
  onClose(): void;
  openPath(): string | null;
  storage?: Storage;
  now?: () => number;
  requestFrame?: (cb: FrameRequestCallback) => number;
  cancelFrame?: (id: number) => void;
  reducedMotion?: () => MediaQueryList | null;
}

interface Drag {
  node: ViewNode | null;
  startX: number;
  startY: number;
  lastX: number;
  lastY: number;
  moved: boolean;
  pointerId: number;
}

interface Theme {
  accent: string;
  fallback: string;
  label: string;
  activeLabel: string;
  font: string;
}

export class GraphController {
  private snap: GraphSnapshot;
  private listeners = new Set<() => void>();
  private data: GraphData = { nodes: [], edges: new Int32Array(0) };
  private nodes = new Map<string, ViewNode>();
  private visible: ViewNode[] = [];
  // the visible edges' ends as numbers of visible nodes, source and target in
  // turn: the one copy of the links that the layout, the scene and the
  // pointer all read
  private edgeEnds: Int32Array = new Int32Array(0);
  private order: ViewNode[] = [];
  // the visible nodes largest first, the order names are given in over the WebGL scene
  private ranked: ViewNode[] = [];
  private labels: PlacedLabel[] = [];
  private textWidths = new Map<string, number>();
  private colors = new Map<string, string>();
  private indexOf = new Map<string, number>();
  private camera: Camera = { x: 0, y: 0, k: 1 };
  private follow = true;
  private hovered: ViewNode | null = null;
  private drag: Drag | null = null;
  private workerInUse = false;
  private workerMoving = false;
  // The worker's latest positions, copied onto the nodes only when something
  // reads them (a drawn frame, a hit test, a rebuild): while the settling card
  // hides the scene nothing does, and copying tens of thousands of nodes on
  // every message would only take the page's time.
  private pending: { buf: Float32Array; nodes: ViewNode[]; held: ViewNode | null } | null = null;
  private generation = 0;
  // when the first scene with nodes was drawn, and when the layout of the
  // last rebuild came to rest (the worker settled, or the main-thread
  // layout cooled to where the camera stops following it)
  private pictureAt: number | null = null;
  private stillAt: number | null = null;
  private introStart: number | null = null;
  private introPlayed = false;
  private redraw = true;
  private frameId: number | null = null;
  private openedAt: number;
  private motion = true;
  private theme: Theme = { accent: "#7f73ff", fallback: "#9a9aa5", label: "rgba(205, 210, 224, 0.6)", activeLabel: "#f2f4fb", font: "sans-serif" };
  private readonly layout: MainLayout;
  private readonly loader: GraphLoader;
  private renderer: GraphRenderer | null = null;
  private worker: LayoutWorker | null = null;
  private scene = new SceneBuilder();
  private sprites: Sprites | null = null;
  private cleanups: (() => void)[] = [];
  private canvas: HTMLCanvasElement | null = null;
  private wrap: HTMLElement | null = null;
  private closed = false;
  private readonly now: () => number;

  constructor(private readonly deps: GraphDeps) {
    this.now = deps.now ?? (() => performance.now());
    this.openedAt = this.now();
    const settings = loadGraphSettings(deps.storage);
    const mq = deps.reducedMotion?.() ?? null;
    this.motion = !(mq?.matches ?? false);
    if (mq) {
      const onChange = () => this.setMotion(!mq.matches);
      mq.addEventListener?.("change", onChange);
      this.cleanups.push(() => mq.removeEventListener?.("change", onChange));
    }
    this.layout = new MainLayout(deps.forces, settings, this.restTarget());
    this.snap = { ...FIRST_SNAPSHOT, loading: false, settings };
    this.loader = new GraphLoader(deps.source, {
      onLoading: (loading) => this.set({ loading }),
      onError: (error) => this.set({ error }),
      onData: (data) => {
        this.data = data;
        this.follow = true;
        this.set({ error: null, loaded: true });
        this.rebuild();
      },
    });
    if (deps.createWorker) {
      try {
        this.worker = deps.createWorker();
        this.worker.onmessage = (e) => this.onWorkerMessage(e.data);
      } catch (e) {
        console.error("[graph] layout worker failed to start:", e);
        this.worker = null;
      }
    }
  }

  // --- snapshot for the view
  subscribe = (l: () => void) => {
    this.listeners.add(l);
    return () => this.listeners.delete(l);
  };
  getSnapshot = () => this.snap;
  private set(patch: Partial<GraphSnapshot>) {
    this.snap = { ...this.snap, ...patch };
    this.listeners.forEach((l) => l());
  }

  private restTarget() {
    return this.motion ? REST_ALPHA_TARGET : 0;
  }

  // --- attaching the canvases and starting the frames
  attach(wrap: HTMLElement, canvas2d: HTMLCanvasElement, canvasGl: HTMLCanvasElement): void {
    this.wrap = wrap;
    this.canvas = canvas2d;
    if (this.deps.createRenderer) {
      try {
        this.renderer = this.deps.createRenderer(canvasGl);
      } catch (e) {
        console.error("[graph] WebGL init failed:", e);
        this.set({ webglError: e instanceof Error ? e.message : String(e) });
      }
    } else {
      this.set({ webglError: "WebGL2 is not available" });
    }
    if (!this.renderer) this.sprites = makeSprites();
    this.readTheme();
    const observer = typeof MutationObserver === "function" ? new MutationObserver(() => this.onThemeChange()) : null;
    observer?.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme"] });
    this.cleanups.push(() => observer?.disconnect());
    const on = <K extends keyof HTMLElementEventMap>(type: K, fn: (e: HTMLElementEventMap[K]) => void, opts?: AddEventListenerOptions) => {
      canvas2d.addEventListener(type, fn as EventListener, opts);
      this.cleanups.push(() => canvas2d.removeEventListener(type, fn as EventListener));
    };
    on("wheel", (e) => this.onWheel(e), { passive: false });
    on("pointerdown", (e) => this.onPointerDown(e));
    on("pointermove", (e) => this.onPointerMove(e));
    on("pointerup", (e) => this.onPointerUp(e));
    on("pointercancel", (e) => this.onPointerUp(e));
    on("pointerleave", () => this.setHover(null, 0, 0));
    this.scheduleFrame();
  }

  load(showLoading: boolean) {
    return this.loader.load(showLoading);
  }
  fileChanged() {
    this.loader.fileChanged();
  }
  requestRedraw() {
    this.redraw = true;
  }

  // --- settings from the panel
  changeSettings(patch: Partial<GraphSettings>): void {
    const settings = { ...this.snap.settings, ...patch };
    saveGraphSettings(settings, this.deps.storage);
    this.set({ settings });
    const effects = new Set((Object.keys(patch) as (keyof GraphSettings)[]).map(settingsEffect));
    if (effects.has("forces")) {
      if (this.workerInUse && this.worker) {
        this.worker.postMessage({ type: "settings", settings });
        this.workerMoving = true;
      } else {
        this.layout.applySettings(settings);
        this.layout.raiseAlpha(0.15);
      }
    }
    if (effects.has("rebuild")) this.rebuild();
    else if (effects.has("recolor")) this.recolor();
    this.redraw = true;
  }

  reset(): void {
    const settings = { ...DEFAULT_GRAPH_SETTINGS };
    saveGraphSettings(settings, this.deps.storage);
    this.set({ settings });
    this.layout.applySettings(settings);
    this.rebuild();
  }

  // --- rebuild
  rebuild(): void {
    this.applyPositions();
    const settings = this.snap.settings;
    this.nodes = mergeLayoutNodes(this.nodes, this.data);
    const ordered = this.data.nodes.map((g) => this.nodes.get(g.id)!);
    this.visible = selectVisibleNodes(ordered, settings, { webgl: this.renderer !== null, worker: this.worker !== null });
    this.edgeEnds = shownEdges(this.data.edges, shownNumbers(ordered, this.visible));
    const workerTakes = this.worker !== null && this.visible.length > WORKER_THRESHOLD;
    // the layout the worker runs needs no second copy of its links here
    this.layout.setGraph(this.visible, workerTakes ? new Int32Array(0) : this.edgeEnds, settings);
    this.layout.setAlpha(this.introPlayed ? Math.max(this.layout.alpha(), 0.1) : 1);
    this.stillAt = null;
    const firstIntro = !this.introPlayed;
    if (firstIntro && this.visible.length > 0) {
      if (!workerTakes) this.layout.presettle(this.now);
      this.introPlayed = true;
      this.introStart = this.now();
    }
    this.order = drawingOrder(this.visible);
    this.ranked = [...this.order].reverse();
    this.layout.setFlowScale(flowScale(this.visible));
    this.indexOf = new Map(this.visible.map((n, i) => [n.id, i]));
    this.workerInUse = workerTakes;
    if (workerTakes && this.worker) {
      this.generation += 1;
      // the links go as one flat array of node numbers, moved, not copied
      const links = this.edgeEnds.slice();
      this.worker.postMessage({
        type: "init",
        generation: this.generation,
        nodes: this.visible.map((n) => ({ id: n.id, radius: n.radius, weight: n.weight })),
        links,
        settings,
        width: 1200,
        height: 800,
        intro: firstIntro,
      }, [links.buffer]);
      this.workerMoving = true;
      this.set({ settling: true });
    } else {
      this.worker?.postMessage({ type: "stop" });
      this.set({ settling: false });
    }
    this.recolor();
    this.set({ visibleCount: this.visible.length, edgeCount: edgeCount(this.edgeEnds), totalCount: this.data.nodes.length });
    this.redraw = true;
  }

  private recolor() {
    const c = colorNodes(this.visible, this.snap.settings.colorMode, this.theme.accent);
    this.colors = c.colors;
    this.set({ legend: c.legend });
    this.redraw = true;
  }

  private onWorkerMessage(msg: WorkerOut) {
    if (this.closed || msg.generation !== this.generation) return;
    if (msg.type === "positions") {
      if (msg.buf.length !== this.visible.length * 2) return;
      // positions nothing read before newer ones came go back unread
      if (this.pending) this.recycle(this.pending.buf);
      // a node held by the pointer when the positions came keeps the pointer's place
      this.pending = { buf: msg.buf, nodes: this.visible, held: this.drag?.node ?? null };
      this.workerMoving = msg.alpha > 0.005;
      this.redraw = true;
    } else if (msg.type === "settled") {
      this.workerMoving = false;
      this.introStart = this.now();
      this.stillAt ??= this.introStart;
      this.set({ settling: false });
      this.redraw = true;
    }
  }

  private applyPositions() {
    const p = this.pending;
    if (!p) return;
    this.pending = null;
    const { buf, nodes, held } = p;
    if (nodes === this.visible) {
      for (let i = 0; i < nodes.length; i++) {
        const n = nodes[i];
        if (n === held) continue;
        n.x = buf[2 * i];
        n.y = buf[2 * i + 1];
      }
    }
    this.recycle(buf);
  }

  // The worker fills a read buffer again instead of making a new one per message.
  private recycle(buf: Float32Array) {
    if (this.worker && !this.closed) this.worker.postMessage({ type: "recycle", buf }, [buf.buffer]);
  }

  // --- theme and motion
  private readTheme() {
    const style = this.wrap ? getComputedStyle(this.wrap) : null;
    const v = (name: string, fallback: string) => style?.getPropertyValue(name).trim() || fallback;
    this.theme = {
      accent: v("--accent", "#7f73ff"),
      fallback: v("--text-tertiary", "#9a9aa5"),
      label: "rgba(205, 210, 224, 0.6)",
      activeLabel: "#f2f4fb",
      font: v("--font-body", "sans-serif"),
    };
    this.textWidths.clear();
  }
  private onThemeChange() {
    this.readTheme();
    this.recolor();
  }
  private setMotion(motion: boolean) {
    this.motion = motion;
    this.layout.setRestTarget(this.drag?.node ? 0.06 : this.restTarget());
    this.redraw = true;
  }

  // --- frames
  private scheduleFrame() {
    if (this.closed) return;
    const raf = this.deps.requestFrame ?? ((cb: FrameRequestCallback) => requestAnimationFrame(cb));
    this.frameId = raf(() => this.frame());
  }

  private cometsShown() {
    return this.motion && this.hovered !== null && this.renderer !== null;
  }

  frame(): void {
    if (this.closed) return;
    const now = this.now();
    const introRunning = this.motion && this.introStart !== null && now - this.introStart < INTRO_MS;
    let moving: boolean;
    if (this.workerInUse) {
      moving = this.workerMoving || introRunning || this.cometsShown();
    } else {
      moving = this.motion || this.layout.alpha() > 0.02;
      if (moving) {
        const t = this.introStart === null ? 26 : (now - this.introStart) / 1000;
        this.layout.setFlowEnergy(flowEnergy(t, !this.motion));
        this.layout.tick(1);
        if (this.layout.alpha() <= 0.02) {
          this.follow = false;
          this.stillAt ??= now;
        }
      }
    }
    // the settling card hides both canvases: drawing them would only take
    // the page's time while the worker lays the graph out
    if ((moving || this.redraw) && !this.snap.settling) {
      this.redraw = false;
      this.draw(now);
    }
    this.scheduleFrame();
  }

  private size() {
    const w = this.wrap?.clientWidth || this.canvas?.clientWidth || 1200;
    const h = this.wrap?.clientHeight || this.canvas?.clientHeight || 800;
    return { w, h, dpr: window.devicePixelRatio || 1 };
  }

  private draw(now: number) {
    const canvas = this.canvas;
    if (!canvas) return;
    this.applyPositions();
    if (this.pictureAt === null && this.visible.length > 0) this.pictureAt = now;
    const { w, h, dpr } = this.size();
    const cw = Math.max(1, Math.round(w * dpr));
    const ch = Math.max(1, Math.round(h * dpr));
    if (canvas.width !== cw) canvas.width = cw;
    if (canvas.height !== ch) canvas.height = ch;
    const t = this.introStart === null ? 26 : (now - this.introStart) / 1000;
    if (this.renderer) {
      if (this.follow) {
        const box = boundsOf(this.visible);
        if (box) this.camera = fitCamera(box, w, h);
      }
      const s = this.scene.build({
        nodes: this.visible,
        edgeEnds: this.edgeEnds,
        colors: this.colors,
        fallbackColor: this.theme.fallback,
        hoveredId: this.hovered?.id ?? null,
        nodeSize: this.snap.settings.nodeSize,
        motion: this.motion,
      });
      const r = this.renderer;
      r.resize(w, h, dpr);
      r.setNodes(s.nodes);
      r.setEdges(s.edges);
      r.setHighlightEdges(s.highlights);
      r.setCometEdges(s.comets);
      const seconds = this.motion ? (now - this.openedAt) / 1000 : 0;
      r.draw(
        this.camera.k * dpr,
        (w / 2 + this.camera.x) * dpr,
        (h / 2 + this.camera.y) * dpr,
        MIN_NODE_PX,
        seconds,
        glowStrength(this.visible.length, t, this.motion),
        dpr,
      );
      this.drawSceneLabels(canvas, w, h, dpr);
      return;
    }
    const ctx = canvas.getContext("2d");
    if (!ctx || !this.sprites) return;
    draw2d({
      ctx,
      width: w,
      height: h,
      dpr,
      camera: this.camera,
      order: this.order,
      nodes: this.visible,
      ends: this.edgeEnds,
      colors: this.colors,
      settings: this.snap.settings,
      hoveredId: this.hovered?.id ?? null,
      neighbours: neighbourhood(this.hovered?.id ?? null, this.edgeEnds, this.visible),
      openPath: this.deps.openPath(),
      theme: this.theme,
      motion: this.motion,
      sinceIntroMs: this.introStart === null ? null : now - this.introStart,
      seconds: (now - this.openedAt) / 1000,
      sprites: this.sprites,
    });
  }

  // Names over the WebGL scene, on the 2D canvas above it.
  private drawSceneLabels(canvas: HTMLCanvasElement, w: number, h: number, dpr: number) {
    const ctx = canvas.getContext("2d");
    if (!ctx) return;
    const font = `${LABEL_FONT_PX}px ${this.theme.font}`;
    ctx.font = font;
    const hoveredId = this.hovered?.id ?? null;
    this.labels = placeLabels({
      ranked: this.ranked,
      hoveredId,
      neighbours: neighbourhood(hoveredId, this.edgeEnds, this.visible),
      openPath: this.deps.openPath(),
      labelScale: this.snap.settings.labelScale,
      nodeSize: this.snap.settings.nodeSize,
      sizeFactor: sizeFactor(this.visible.length),
      camera: this.camera,
      width: w,
      height: h,
      dpr,
      textWidth: (title) => {
        let width = this.textWidths.get(title);
        if (width === undefined) {
          width = ctx.measureText(title).width;
          this.textWidths.set(title, width);
        }
        return width;
      },
    });
    drawLabels(ctx, this.labels, { width: w, height: h, dpr, font: this.theme.font, color: this.theme.label, activeColor: this.theme.activeLabel });
  }

  // when the first scene with nodes was drawn and when the layout came to rest, by the view's clock
  timings(): { pictureAt: number | null; stillAt: number | null } {
    return { pictureAt: this.pictureAt, stillAt: this.stillAt };
  }

  // the names drawn over the WebGL scene in the last frame
  drawnLabels(): readonly PlacedLabel[] {
    return this.labels;
  }

  // --- pointer
  private local(e: { clientX: number; clientY: number }) {
    const rect = this.canvas!.getBoundingClientRect();
    const { w, h } = this.size();
    return { px: e.clientX - rect.left - w / 2, py: e.clientY - rect.top - h / 2, sx: e.clientX - rect.left, sy: e.clientY - rect.top };
  }

  nodeAt(px: number, py: number): ViewNode | null {
    this.applyPositions();
    const p = screenToWorld(this.camera, px, py);
    const { dpr } = this.size();
    return hitTest(this.visible, p.x, p.y, this.camera.k, this.snap.settings.nodeSize, {
      webgl: this.renderer !== null,
      sizeFactor: sizeFactor(this.visible.length),
      dpr,
    });
  }

  // where a note's node sits on the canvas, in CSS pixels from its top left
  pointOfPath(path: string): { x: number; y: number } | null {
    this.applyPositions();
    const n = this.visible.find((v) => v.path === path);
    if (!n) return null;
    const { w, h } = this.size();
    return { x: w / 2 + this.camera.x + n.x * this.camera.k, y: h / 2 + this.camera.y + n.y * this.camera.k };
  }

  private onWheel(e: WheelEvent) {
    e.preventDefault();
    const { px, py } = this.local(e);
    this.camera = wheelZoom(this.camera, e.deltaY, px, py);
    this.follow = false;
    this.redraw = true;
  }

  private onPointerDown(e: PointerEvent) {
    const { px, py } = this.local(e);
    this.follow = false;
    try {
      this.canvas!.setPointerCapture?.(e.pointerId);
    } catch {
      // a synthetic pointer cannot be captured
    }
    this.canvas!.classList.add("is-dragging");
    const node = this.nodeAt(px, py);
    this.drag = { node, startX: e.clientX, startY: e.clientY, lastX: e.clientX, lastY: e.clientY, moved: false, pointerId: e.pointerId };
    if (node) {
      node.fx = node.x;
      node.fy = node.y;
      if (this.workerInUse && this.worker) this.worker.postMessage({ type: "fix", i: this.indexOf.get(node.id)!, x: node.x, y: node.y });
      else this.layout.holdWarm(true);
    }
    this.redraw = true;
  }

  private onPointerMove(e: PointerEvent) {
    const d = this.drag;
    if (!d) {
      const { px, py, sx, sy } = this.local(e);
      this.setHover(this.nodeAt(px, py), sx, sy);
      return;
    }
    if (movedBeyondClick(e.clientX - d.startX, e.clientY - d.startY)) d.moved = true;
    if (d.node) {
      const { px, py } = this.local(e);
      const p = screenToWorld(this.camera, px, py);
      d.node.fx = p.x;
      d.node.fy = p.y;
      if (this.workerInUse && this.worker) {
        d.node.x = p.x;
        d.node.y = p.y;
        this.worker.postMessage({ type: "fix", i: this.indexOf.get(d.node.id)!, x: p.x, y: p.y });
      }
    } else {
      this.camera = { ...this.camera, x: this.camera.x + e.clientX - d.lastX, y: this.camera.y + e.clientY - d.lastY };
    }
    d.lastX = e.clientX;
    d.lastY = e.clientY;
    this.redraw = true;
  }

  private onPointerUp(e: PointerEvent) {
    const d = this.drag;
    if (!d) return;
    this.drag = null;
    this.canvas!.classList.remove("is-dragging");
    try {
      this.canvas!.releasePointerCapture?.(e.pointerId);
    } catch {
      // not captured
    }
    if (movedBeyondClick(e.clientX - d.startX, e.clientY - d.startY)) d.moved = true;
    if (d.node) {
      d.node.fx = null;
      d.node.fy = null;
      if (this.workerInUse && this.worker) this.worker.postMessage({ type: "release", i: this.indexOf.get(d.node.id)! });
      else this.layout.holdWarm(false);
      if (!d.moved && e.type === "pointerup") {
        this.deps.openNote(d.node.path);
        this.deps.onClose();
      }
    }
    this.redraw = true;
  }

  private setHover(node: ViewNode | null, sx: number, sy: number) {
    if (node !== this.hovered) this.redraw = true;
    this.hovered = node;
    this.canvas?.classList.toggle("is-hovering-node", node !== null);
    this.set({ tooltip: node ? { title: node.title, x: sx + 12, y: sy + 12 } : null });
  }

  dispose(): void {
    this.closed = true;
    if (this.frameId !== null) (this.deps.cancelFrame ?? cancelAnimationFrame)(this.frameId);
    this.loader.dispose();
    this.layout.stop();
    this.renderer?.dispose();
    this.renderer = null;
    // the names' canvas lets its full-window buffer go now, not when collected
    if (this.canvas) this.canvas.width = this.canvas.height = 0;
    // an ended worker's object may outlive it in the engine; its handler
    // would keep this controller, and with it the view's elements, alive
    if (this.worker) this.worker.onmessage = null;
    this.worker?.terminate();
    this.worker = null;
    this.cleanups.forEach((c) => c());
    this.cleanups = [];
    // the canvases and their wrapper leave the page with the view; the WebGL
    // context goes only once nothing reaches its canvas
    this.canvas = null;
    this.wrap = null;
    this.sprites = null;
    // whatever still holds the closed view holds none of the graph
    this.layout.setGraph([], new Int32Array(0), this.snap.settings);
    this.data = { nodes: [], edges: new Int32Array(0) };
    this.nodes = new Map();
    this.visible = [];
    this.edgeEnds = new Int32Array(0);
    this.order = [];
    this.ranked = [];
    this.labels = [];
    this.textWidths.clear();
    this.colors = new Map();
    this.indexOf = new Map();
    this.pending = null;
    this.scene = new SceneBuilder();
    this.hovered = null;
    this.drag = null;
  }
}
