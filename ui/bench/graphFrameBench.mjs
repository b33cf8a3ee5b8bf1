// Main-thread frames of the program's page while the layout worker lays out
// a large graph: the graph view is opened over a real vault of linked notes.
// Frame intervals are taken from animation frames, from the moment the
// worker has the layout until it has settled, beside idle frames of the same
// page before the view opened.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Idle frames first; then the graph is opened and frames are taken from the
// moment the worker has the layout until it settles (or the window ends).
const START = `
  const frameLoop = (into, stopWhen) => new Promise((res) => {
    let last = performance.now();
    const f = (t) => {
      into.push(t - last);
      last = t;
      if (stopWhen(t)) res(); else requestAnimationFrame(f);
    };
    requestAnimationFrame(f);
  });
  const idle = [];
  const t0 = performance.now();
  await frameLoop(idle, (t) => t - t0 > 1500);
  const g = (window.__graphBench = { idle, running: [], settled: false, started: 0, done: false });
  document.querySelector(".graph-btn").click();
  const began = performance.now();
  const waitForWorker = () => {
    const s = window.__CORVELLE_GRAPH__?.snapshot();
    if (s?.settling) {
      g.started = performance.now();
      void frameLoop(g.running, (t) => {
        const now = window.__CORVELLE_GRAPH__?.snapshot();
        g.settled = !now || !now.settling;
        return g.settled || t - g.started > args[0];
      }).then(() => { g.done = true; g.ms = performance.now() - g.started; });
    } else if (performance.now() - began > 60000) {
      g.done = true;
      g.error = "the worker never took the layout: " + JSON.stringify(s ?? null);
    } else setTimeout(waitForWorker, 10);
  };
  waitForWorker();
  return true;
`;

// A vault whose notes link to two others each, more often to the first notes.
function writeVault(dir, notes) {
  let seed = 7;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let f = 0; f < 20; f++) mkdirSync(join(dir, `f${f}`), { recursive: true });
  for (let i = 0; i < notes; i++) {
    const a = (i + 1) % notes;
    const b = Math.floor(rand() ** 2 * notes);
    writeFileSync(join(dir, `f${i % 20}`, `n${i}.md`), `# Note ${i}\n\nSee [[n${a}]] and [[n${b === i ? (i + 2) % notes : b}]].\n`);
  }
}

// The floor under every frame figure: animation-frame intervals of a blank
// page in the same program, engine and display, while nothing else of ours runs.
const BLANK = `
  const into = [];
  let last = performance.now();
  const t0 = last;
  await new Promise((res) => {
    const f = (t) => {
      into.push(t - last);
      last = t;
      if (t - t0 > 3000) res(); else requestAnimationFrame(f);
    };
    requestAnimationFrame(f);
  });
  return into;
`;

export function graphFrameSuite({ notes, maxMs, work, figures }) {
  return {
    name: "graph-frames",
    async run({ launch, waitFor, sleep }) {
      const vault = join(work, "graph-frames-vault");
      writeVault(vault, notes);
      await launch(async (d) => {
        await d.request("POST", d.s("/url"), { url: "about:blank" });
        figures.blankFrames = await d.execAsync(BLANK);
      });
      await launch(async (d) => {
        const store = "window.__CORVELLE_AUTOMATION__.store.getState()";
        // opening indexes every note, longer than one script may run
        await d.exec(`void ${store}.openLocalVault(arguments[0]);`, vault);
        await waitFor(() => d.exec(`return ${store}.titles.length;`).then((n) => n === notes), 600000, "the vault indexed");
        await waitFor(() => d.findAll(".graph-btn").then((x) => x.length > 0), 10000, "the vault layout");
        await d.execAsync(START, maxMs);
        const end = Date.now() + maxMs + 90000;
        while (Date.now() < end && !(await d.exec("return window.__graphBench.done;"))) await sleep(500);
        figures.graphFrames = await d.exec(
          "const g = window.__graphBench; const s = window.__CORVELLE_GRAPH__?.snapshot(); return { idle: g.idle, running: g.running, settled: g.settled, ms: g.ms ?? null, error: g.error ?? null, webglError: s?.webglError ?? null, links: s?.edgeCount ?? 0 };",
        );
        if (figures.graphFrames.error) throw new Error(figures.graphFrames.error);
        figures.graphFrames.notes = notes;
      });
    },
  };
}

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

export function reportGraphFrames(figures, bench, ratio) {
  const g = figures.graphFrames;
  if (!g?.running?.length) throw new Error("the graph's frames could not be measured");
  // the first interval spans the start of the loop itself
  const running = g.running.slice(1);
  const idle = g.idle.slice(1);
  bench("graph_main_frame_notes", g.notes, "count");
  bench("graph_main_frame_links", g.links, "count");
  bench("graph_main_frame_count", running.length, "count");
  bench("graph_main_frame_p95_ms", percentile(running, 95), "ms");
  bench("graph_main_frame_idle_p95_ms", percentile(idle, 95), "ms");
  ratio("graph_main_frame_p95_vs_idle", percentile(running, 95) / percentile(idle, 95));
  if (figures.blankFrames?.length > 1) {
    const blank = figures.blankFrames.slice(1);
    bench("graph_main_frame_blank_page_p95_ms", percentile(blank, 95), "ms");
    bench("graph_main_frame_blank_page_median_ms", percentile(blank, 50), "ms");
    ratio("graph_main_frame_p95_vs_blank_page", percentile(running, 95) / percentile(blank, 95));
  }
  if (g.ms !== null) bench("graph_main_frame_window_ms", g.ms, "ms");
  if (!g.settled) console.error("bench/ui: the worker had not settled when the frame window ended");
  if (g.webglError) console.error(`bench/ui: the graph drew without WebGL (${g.webglError})`);
}
