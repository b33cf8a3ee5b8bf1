// The full-window graph of the vault's notes.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { graphEdgeIndices, listNoteTitles, onFileChanged } from "../commands";
import { useApp } from "../store";
import { FIRST_SNAPSHOT, GraphController, type GraphDeps, type GraphSnapshot } from "./graphController";
import { APPEARANCE_SLIDERS, FORCE_SLIDERS, formatSliderValue, MIN_DEGREE_SLIDER, type ColorMode, type GraphSettings, type SliderControl } from "./graphSettings";
import { graphCounts } from "./visibleNodes";
import { graphEngine } from "./graphEngine";
import "./graph.css";

const COLOR_MODES: [ColorMode, string][] = [["folder", "Folder"], ["degree", "Degree"], ["uniform", "Uniform"]];

function Slider({ slider, settings, onChange }: { slider: SliderControl; settings: GraphSettings; onChange: (p: Partial<GraphSettings>) => void }) {
  const value = settings[slider.key];
  return (
    <label className="graph-control-row">
      <span>{slider.label}</span>
      <input type="range" min={slider.min} max={slider.max} step={slider.step} value={value} onChange={(e) => onChange({ [slider.key]: Number(e.target.value) })} />
      <span className="graph-control-val">{formatSliderValue(value, slider.step)}</span>
    </label>
  );
}

function EmptyGlyph() {
  return (
    <svg className="graph-empty-glyph" viewBox="0 0 120 80" width="120" height="80" aria-hidden="true">
      <line className="ge-link" x1="60" y1="42" x2="22" y2="20" />
      <line className="ge-link" x1="60" y1="42" x2="100" y2="24" />
      <line className="ge-link" x1="60" y1="42" x2="70" y2="72" />
      <circle className="ge-node" cx="22" cy="20" r="6" />
      <circle className="ge-node-dim" cx="100" cy="24" r="5" />
      <circle className="ge-node" cx="70" cy="72" r="5" />
      <circle className="ge-node-hub" cx="60" cy="42" r="10" />
    </svg>
  );
}

const noSubscribe = () => () => {};
const firstSnapshot = (): GraphSnapshot => FIRST_SNAPSHOT;

export function GraphView({ onClose, deps }: { onClose: () => void; deps?: Partial<GraphDeps> }) {
  const vaultPath = useApp((s) => s.vault?.path ?? null);
  const titleCount = useApp((s) => s.titles.length);
  const wrapRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const glRef = useRef<HTMLCanvasElement>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const depsRef = useRef(deps);
  // made in the effect, so a discarded render never starts a worker
  const [controller, setController] = useState<GraphController | null>(null);
  const snap = useSyncExternalStore(controller?.subscribe ?? noSubscribe, controller?.getSnapshot ?? firstSnapshot);
  const [panelOpen, setPanelOpen] = useState(false);
  const [spinning, setSpinning] = useState(false);

  useEffect(() => {
    const c = new GraphController({
      source: { listNoteTitles: () => listNoteTitles(null), graphEdges: graphEdgeIndices },
      forces: graphEngine.forces,
      createRenderer: graphEngine.createRenderer,
      createWorker: graphEngine.createWorker,
      openNote: (path) => void useApp.getState().openNoteByPath(path),
      onClose: () => closeRef.current(),
      openPath: () => useApp.getState().openNote?.path ?? null,
      reducedMotion: () => (typeof window.matchMedia === "function" ? window.matchMedia("(prefers-reduced-motion: reduce)") : null),
      ...depsRef.current,
    });
    c.attach(wrapRef.current!, canvasRef.current!, glRef.current!);
    setController(c);
    let unlisten: (() => void) | null = null;
    let gone = false;
    void onFileChanged(() => c.fileChanged()).then((u) => (gone ? u() : (unlisten = u)));
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") closeRef.current();
    };
    window.addEventListener("keydown", onKey);
    exposeGraphAutomation(c);
    return () => {
      gone = true;
      unlisten?.();
      window.removeEventListener("keydown", onKey);
      exposeGraphAutomation(null);
      c.dispose();
    };
  }, []);

  useEffect(() => void controller?.load(true), [controller, vaultPath, titleCount]);

  useEffect(() => {
    if (!spinning) return;
    const t = setTimeout(() => setSpinning(false), 700);
    return () => clearTimeout(t);
  }, [spinning]);

  const refresh = () => {
    setSpinning(true);
    void controller?.load(true);
  };
  const change = (p: Partial<GraphSettings>) => controller?.changeSettings(p);
  const s = snap.settings;
  const empty = snap.loaded && !snap.loading && snap.visibleCount === 0 && !snap.error;

  return (
    <div className="graph-view">
      <div className="graph-header">
        <span className="graph-title">Graph</span>
        <span className="graph-counts">{graphCounts(snap.visibleCount, snap.totalCount, snap.edgeCount)}</span>
        <span className="graph-header-spacer" />
        <button type="button" className={panelOpen ? "graph-icon-btn is-active" : "graph-icon-btn"} title="Graph settings" aria-label="Graph settings" onClick={() => setPanelOpen((o) => !o)}>
          ⚙
        </button>
        <button type="button" className={spinning ? "graph-icon-btn is-spinning" : "graph-icon-btn"} title="Refresh graph" aria-label="Refresh graph" onClick={refresh}>
          ↻
        </button>
        <button type="button" className="graph-icon-btn" title="Close graph" aria-label="Close graph" onClick={onClose}>
          ✕
        </button>
      </div>
      <div ref={wrapRef} className={snap.settling ? "graph-canvas-wrap graph-intro is-settling" : "graph-canvas-wrap graph-intro"}>
        <canvas ref={canvasRef} className="graph-canvas graph-canvas-2d" />
        <canvas ref={glRef} className={snap.webglError ? "graph-canvas graph-canvas-gl is-off" : "graph-canvas graph-canvas-gl"} />
        {snap.webglError && <div className="graph-webgl-notice">WebGL unavailable — showing capped 2D fallback. {snap.webglError}</div>}
        {snap.tooltip && (
          <div className="graph-tooltip" style={{ left: snap.tooltip.x, top: snap.tooltip.y }}>
            {snap.tooltip.title}
          </div>
        )}
        {snap.loading ? (
          <div className="graph-state">
            <div className="graph-state-card">Loading graph…</div>
          </div>
        ) : snap.error ? (
          <div className="graph-state">
            <div className="graph-state-card">
              <div>Couldn't load the graph</div>
              <div className="graph-state-detail">{snap.error}</div>
            </div>
          </div>
        ) : snap.settling ? (
          <div className="graph-state">
            <div className="graph-state-card graph-settling">
              <span className="graph-spinner" aria-hidden="true" /> Arranging {snap.visibleCount.toLocaleString("en-US")} notes…
            </div>
          </div>
        ) : empty ? (
          <div className="graph-state">
            <div className="graph-state-card graph-empty">
              <EmptyGlyph />
              <div className="graph-empty-title">Your graph is empty</div>
              <div>
                Write a note, then link notes with <code>[[wikilinks]]</code> to grow a living map of your ideas.
              </div>
            </div>
          </div>
        ) : null}
      </div>
      {panelOpen && (
        <div className="graph-controls">
          <div className="graph-control-group">
            <div className="graph-control-group-title">Forces</div>
            {FORCE_SLIDERS.map((slider) => (
              <Slider key={slider.key} slider={slider} settings={s} onChange={change} />
            ))}
          </div>
          <div className="graph-control-group">
            <div className="graph-control-group-title">Appearance</div>
            {APPEARANCE_SLIDERS.map((slider) => (
              <Slider key={slider.key} slider={slider} settings={s} onChange={change} />
            ))}
            <div className="graph-control-row">
              <span>Color by</span>
              <div className="graph-seg" role="group" aria-label="Color mode">
                {COLOR_MODES.map(([mode, label]) => (
                  <button key={mode} type="button" className={s.colorMode === mode ? "graph-seg-btn is-active" : "graph-seg-btn"} onClick={() => change({ colorMode: mode })}>
                    {label}
                  </button>
                ))}
              </div>
            </div>
          </div>
          <div className="graph-control-group">
            <div className="graph-control-group-title">Filter</div>
            <input className="graph-control-search" placeholder="Filter by title…" value={s.search} onChange={(e) => change({ search: e.target.value })} />
            <Slider slider={MIN_DEGREE_SLIDER} settings={s} onChange={change} />
            <label className="graph-control-row">
              <input type="checkbox" checked={s.hideOrphans} onChange={(e) => change({ hideOrphans: e.target.checked })} />
              <span>Hide unlinked</span>
            </label>
          </div>
          {snap.legend.length > 0 && (
            <div className="graph-control-group">
              <div className="graph-control-group-title">Legend</div>
              <div className="graph-legend">
                {snap.legend.map((row) => (
                  <div key={row.label} className="graph-legend-row">
                    <span className="graph-legend-dot" style={{ background: row.color }} />
                    <span>{row.label}</span>
                    <span className="graph-legend-count">{row.count}</span>
                  </div>
                ))}
              </div>
            </div>
          )}
          <div className="graph-control-footer">
            <button type="button" className="graph-control-reset" onClick={() => controller?.reset()}>
              Reset
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

// For end-to-end tests: where a node sits on screen, by note path.
function exposeGraphAutomation(c: GraphController | null) {
  const w = window as unknown as { __CORVELLE_GRAPH__?: unknown };
  if (!c) {
    delete w.__CORVELLE_GRAPH__;
    return;
  }
  w.__CORVELLE_GRAPH__ = {
    snapshot: () => c.getSnapshot(),
    pointOf: (path: string) => c.pointOfPath(path),
    labels: () => c.drawnLabels().map((l) => l.title),
    timings: () => c.timings(),
  };
}
