// Main-thread frames of the program's page while the layout worker lays out
// a large graph: the graph view is opened over a real vault of linked notes.
// Frame intervals are taken from animation frames, from the moment the
// worker has the layout until it has settled, beside idle frames of the same
// page before the view opened, frames of a blank page, and frames of a blank
// page showing the same picture as the page while the worker ran.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// Idle frames first; then the graph is opened and frames are taken from the
// moment the worker has the layout until it settles (or the window ends).
// Beside them: the step of the page's clock, the time the view spends on the
// worker's messages, and the picture the page shows while the worker runs
// (its markup and style sheets), for the floor below.
const START = `
  const reads = [];
  for (let t = performance.now(), end = t + 30; t < end; t = performance.now()) reads.push(t);
  let clockStep = Infinity;
  for (let i = 1; i < reads.length; i++) if (reads[i] > reads[i - 1]) clockStep = Math.min(clockStep, reads[i] - reads[i - 1]);
  const handled = { count: 0, ms: 0 };
  // the view listens through the worker's onmessage property
  const slot = Object.getOwnPropertyDescriptor(Worker.prototype, "onmessage");
  if (slot?.set) {
    Object.defineProperty(Worker.prototype, "onmessage", {
      configurable: true,
      get() { return slot.get.call(this); },
      set(fn) {
        slot.set.call(this, typeof fn !== "function" ? fn : function (e) {
          const a = performance.now();
          try { return fn.call(this, e); } finally { handled.count += 1; handled.ms += performance.now() - a; }
        });
      },
    });
  }
  const picture = () => ({
    attributes: [...document.documentElement.attributes].map((a) => [a.name, a.value]),
    css: [...document.styleSheets].flatMap((sheet) => { try { return [...sheet.cssRules].map((r) => r.cssText); } catch { return []; } }).join("\\n"),
    body: document.body.innerHTML,
  });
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
  const g = (window.__graphBench = { idle, running: [], settled: false, started: 0, done: false, clockStep, handled, picture: null });
  document.querySelector(".graph-btn").click();
  const began = performance.now();
  const waitForWorker = () => {
    const s = window.__CORVELLE_GRAPH__?.snapshot();
    if (s?.settling) {
      g.started = performance.now();
      handled.count = handled.ms = 0;
      requestAnimationFrame(() => (g.picture = picture()));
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
// page in the same program, engine and display, while nothing else of ours
// runs, for args[0] ms.
const BLANK = `
  const into = [];
  let last = performance.now();
  const t0 = last;
  await new Promise((res) => {
    const f = (t) => {
      into.push(t - last);
      last = t;
      if (t - t0 > arguments[0]) res(); else requestAnimationFrame(f);
    };
    requestAnimationFrame(f);
  });
  return into;
`;

// The floor under the running figure: a blank page made to show the picture
// the page showed while the worker ran (the settling card's spinner turning
// over the view), with none of our code: what the engine spends on that
// picture alone.
const SHOW_PICTURE = `
  const p = arguments[0];
  for (const [name, value] of p.attributes) document.documentElement.setAttribute(name, value);
  const style = document.createElement("style");
  style.textContent = p.css;
  document.head.appendChild(style);
  document.body.innerHTML = p.body;
  document.body.querySelectorAll("script").forEach((s) => s.remove());
  return document.querySelectorAll(".graph-settling").length;
`;

export function graphFrameSuite({ notes, maxMs, work, figures }) {
  return {
    name: "graph-frames",
    async run({ launch, waitFor, sleep }) {
      const vault = join(work, "graph-frames-vault");
      writeVault(vault, notes);
      await launch(async (d) => {
        await d.request("POST", d.s("/url"), { url: "about:blank" });
        figures.blankFrames = await d.execAsync(BLANK, 3000);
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
          "const g = window.__graphBench; const s = window.__CORVELLE_GRAPH__?.snapshot(); return { idle: g.idle, running: g.running, settled: g.settled, ms: g.ms ?? null, error: g.error ?? null, webglError: s?.webglError ?? null, links: s?.edgeCount ?? 0, clockStep: g.clockStep, handled: g.handled, picture: g.picture };",
        );
        if (figures.graphFrames.error) throw new Error(figures.graphFrames.error);
        figures.graphFrames.notes = notes;
      });
      const picture = figures.graphFrames.picture;
      delete figures.graphFrames.picture;
      if (picture) {
        await launch(async (d) => {
          await d.request("POST", d.s("/url"), { url: "about:blank" });
          if ((await d.exec(SHOW_PICTURE, picture)) !== 1) throw new Error("the settling card is not in the page's picture");
          // let the copied style settle before the frames are taken
          await sleep(500);
          figures.cardFrames = await d.execAsync(BLANK, 10000);
        });
      }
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
  if (figures.cardFrames?.length > 1) {
    const card = figures.cardFrames.slice(1);
    bench("graph_main_frame_card_floor_p95_ms", percentile(card, 95), "ms");
    bench("graph_main_frame_card_floor_median_ms", percentile(card, 50), "ms");
    ratio("graph_main_frame_p95_vs_card_floor", percentile(running, 95) / percentile(card, 95));
  } else console.error("bench/ui: the page's picture while the worker ran was not taken, so it has no floor");
  if (Number.isFinite(g.clockStep)) bench("graph_main_frame_clock_step_ms", g.clockStep, "ms");
  if (g.handled) {
    bench("graph_main_frame_messages", g.handled.count, "count");
    bench("graph_main_frame_message_total_ms", g.handled.ms, "ms");
  }
  if (g.ms !== null) bench("graph_main_frame_window_ms", g.ms, "ms");
  if (!g.settled) console.error("bench/ui: the worker had not settled when the frame window ended");
  if (g.webglError) console.error(`bench/ui: the graph drew without WebGL (${g.webglError})`);
}
