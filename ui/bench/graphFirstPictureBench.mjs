// The first picture of a big graph in the real program, and the memory the
// graph takes: a vault of 20,000 notes with 200,000 links, and one of 8,000
// notes with 80,000 (--quick: 9,000 and 2,000 notes), each indexed in a
// launch of its own and then reopened. With the reopened vault (no note, no
// graph) the core's and the web processes' resident memory is sampled; then
// the graph view is opened and timed from the click to its first drawn
// scene. Above 8,000 notes the layout worker lays the graph out behind the
// settling card, so that scene comes once it has settled; at 8,000 and below
// the view lays it out itself, drawing from the first frame, and the time
// until its layout comes to rest (where the camera stops following it) is
// printed beside it. Memory is sampled while the graph is open and again
// after it has closed. The worker's ticks are read from its last alpha:
// with alpha decaying from 1 towards 0 by the same share each tick, alpha
// after n ticks is (1 − decay)^n. The time from the click to the worker's
// "init" (the graph's load, its data and the view's rebuild) is printed
// apart, and the worker's time from there to "settled" per tick, with each
// force's time per tick as the worker adds it up when the init asks and the
// number of ticks its helpers had a share in.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { sampleMemory, waitUntilQuiet } from "./processMemory.mjs";

// The worker's cooling above 8,000 nodes.
const ALPHA_DECAY = 0.03;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Each note links to `perNote` distinct others, more often to the first notes.
function writeVault(dir, notes, perNote) {
  let seed = 11;
  const rand = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  for (let f = 0; f < 20; f++) mkdirSync(join(dir, `f${f}`), { recursive: true });
  for (let i = 0; i < notes; i++) {
    const targets = new Set([(i + 1) % notes]);
    while (targets.size < perNote) {
      const t = Math.floor(rand() ** 2 * notes);
      if (t !== i) targets.add(t);
    }
    writeFileSync(join(dir, `f${i % 20}`, `n${i}.md`), `# Note ${i}\n\n${[...targets].map((t) => `[[n${t}]]`).join(" ")}\n`);
  }
}

const OPEN_AND_TIME = `
  const g = { lastAlpha: null, settledAt: null, initAt: null, forceMs: null, ticks: null, helpedTicks: null };
  const send = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message?.type === "init") {
      g.initAt ??= performance.now();
      // the worker adds up each force's time and reports it when settled
      message = { ...message, timeForces: true };
    }
    return send.call(this, message, ...rest);
  };
  const slot = Object.getOwnPropertyDescriptor(Worker.prototype, "onmessage");
  Object.defineProperty(Worker.prototype, "onmessage", {
    configurable: true,
    get() { return slot.get.call(this); },
    set(fn) {
      slot.set.call(this, typeof fn !== "function" ? fn : function (e) {
        if (e.data?.type === "positions") g.lastAlpha = e.data.alpha;
        if (e.data?.type === "settled") {
          g.settledAt = performance.now();
          if (e.data.forceMs) (g.forceMs = e.data.forceMs), (g.ticks = e.data.ticks), (g.helpedTicks = e.data.helpedTicks ?? null);
        }
        return fn.call(this, e);
      });
    },
  });
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const t0 = performance.now();
  document.querySelector(".graph-btn").click();
  for (;;) {
    await frame();
    const t = window.__CORVELLE_GRAPH__?.timings();
    // the view's own layout may take its time to rest; its picture is shown all along
    if (t && t.pictureAt !== null && (t.stillAt !== null || (!window.__CORVELLE_GRAPH__.snapshot().settling && performance.now() - t0 > args[1]))) break;
    if (performance.now() - t0 > args[0]) throw new Error("the graph did not settle in time: " + JSON.stringify(window.__CORVELLE_GRAPH__?.snapshot() ?? null));
  }
  // the frame that drew the first scene, painted
  await frame();
  await new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = r; ch.port2.postMessage(0); });
  const t = window.__CORVELLE_GRAPH__.timings();
  const s = window.__CORVELLE_GRAPH__.snapshot();
  return {
    ms: t.pictureAt - t0, stillMs: t.stillAt === null ? null : t.stillAt - t0, settleMs: g.settledAt === null ? null : g.settledAt - t0, lastAlpha: g.lastAlpha,
    initMs: g.initAt === null ? null : g.initAt - t0, forceMs: g.forceMs, forceTicks: g.ticks, helpedTicks: g.helpedTicks,
    notes: s.visibleCount, links: s.edgeCount, webglError: s.webglError,
  };
`;

// how long the view's own layout is given to come to rest
const STILL_WAIT_MS = 60000;

const labelOf = (notes) => `${Math.round(notes / 1000)}k`;

// `graphs`: one { notes, perNote } per vault.
export function graphFirstPictureSuites({ graphs, work, figures }) {
  figures.graphFirstPicture = [];
  return graphs.map(({ notes, perNote }) => ({
    name: `graph-first-picture-${labelOf(notes)}`,
    async run({ launch, waitFor, env, program }) {
      const vault = join(work, `graph-first-picture-vault-${notes}`);
      writeVault(vault, notes, perNote);
      const store = "window.__CORVELLE_AUTOMATION__.store.getState()";
      const indexed = (d) => waitFor(() => d.exec(`return ${store}.titles.length;`).then((n) => n === notes), 900000, "the vault indexed");
      // opening indexes every note, longer than one script may run; it becomes the last vault
      await launch(async (d) => {
        await d.exec(`void ${store}.openLocalVault(arguments[0]);`, vault);
        await indexed(d);
      });
      await launch(async (d) => {
        await indexed(d);
        await waitFor(() => d.findAll(".graph-btn").then((x) => x.length > 0), 60000, "the vault layout");
        if ((await d.exec(`return ${store}.vault?.path ?? null;`)) !== vault) throw new Error("the reopened vault is not the graph's");
        // what opening the vault leaves behind settles first; the idle vault's
        // peak then needs only a short look
        await waitUntilQuiet(env.HOME, program, { capMs: 5000 });
        let sampler = sampleMemory(env.HOME, program);
        await sleep(1000);
        const vaultMb = sampler.stop();
        sampler = sampleMemory(env.HOME, program);
        await d.request("POST", d.s("/timeouts"), { script: 300000 });
        const picture = await d.execAsync(OPEN_AND_TIME, 280000, STILL_WAIT_MS);
        await sleep(3000);
        const graphMb = sampler.stop();
        await d.exec(`document.querySelector('.graph-icon-btn[aria-label="Close graph"]').click();`);
        await waitFor(() => d.findAll(".graph-view").then((x) => x.length === 0), 10000, "the graph closed");
        // the engine gives freed memory back on its own time
        await sleep(8000);
        sampler = sampleMemory(env.HOME, program);
        await sleep(2000);
        const closedMb = sampler.stop();
        // CORVELLE_GRAPH_CLOSE_PROBE=1: how the closed view's memory goes on
        // (stderr only, no figure). An idle page makes no garbage, so the
        // engine runs no collection and what the view let go stays resident;
        // twice the page makes some 60 MB of short-lived arrays, as work after
        // the graph would, and the samples after show what a collection gives back.
        if (process.env.CORVELLE_GRAPH_CLOSE_PROBE) {
          for (let k = 1; k <= 13; k++) {
            if (k === 3 || k === 8) {
              console.error(`probe ${notes} the page allocates`);
              await d.exec(`let a = []; for (let i = 0; i < 300; i++) a.push(new Array(25000).fill(i + 0.5)); return a.length;`);
            }
            await sleep(4000);
            const probe = sampleMemory(env.HOME, program);
            await sleep(1000);
            const m = probe.stop();
            const kept = m.core + m.web - vaultMb.core - vaultMb.web;
            console.error(`probe ${notes} closed+${10 + 5 * k}s core=${m.core.toFixed(1)} web=${m.web.toFixed(1)} kept=${kept.toFixed(1)} MB`);
          }
        }
        figures.graphFirstPicture.push({ ...picture, memory: { vault: vaultMb, graph: graphMb, closed: closedMb } });
      });
    },
  }));
}

export function reportGraphFirstPicture(figures, bench) {
  for (const g of figures.graphFirstPicture) {
    const label = labelOf(g.notes);
    bench(`graph_first_picture_${label}_s`, g.ms / 1000, "s");
    if (g.settleMs !== null) {
      bench(`graph_first_picture_${label}_settle_s`, g.settleMs / 1000, "s");
      const ticks = g.lastAlpha > 0 ? Math.round(Math.log(g.lastAlpha) / Math.log(1 - ALPHA_DECAY)) : NaN;
      bench(`graph_first_picture_${label}_ticks`, ticks, "count");
      if (g.initMs !== null) {
        bench(`graph_first_picture_${label}_to_init_s`, g.initMs / 1000, "s");
        bench(`graph_first_picture_${label}_worker_tick_ms`, (g.settleMs - g.initMs) / ticks, "ms");
      }
      // each force's time per tick in the worker (a build that reports it)
      if (g.forceMs && g.forceTicks > 0)
        for (const [force, ms] of Object.entries(g.forceMs)) bench(`graph_first_picture_${label}_worker_${force}_ms`, ms / g.forceTicks, "ms");
      // the ticks whose many-body sums the worker's helpers shared
      if (g.helpedTicks !== null) bench(`graph_first_picture_${label}_worker_helped_ticks`, g.helpedTicks, "count");
    } else {
      bench(`graph_first_picture_${label}_still_s`, g.stillMs === null ? NaN : g.stillMs / 1000, "s");
      if (g.stillMs === null) console.error(`bench/ui: the ${label} graph's layout did not come to rest within ${STILL_WAIT_MS / 1000} s`);
    }
    bench(`graph_first_picture_${label}_notes`, g.notes, "count");
    bench(`graph_first_picture_${label}_links`, g.links, "count");
    const m = g.memory;
    for (const [state, mb] of [["vault", m.vault], ["graph", m.graph], ["graph_closed", m.closed]]) {
      bench(`memory_${label}_${state}_core_mb`, mb.core, "MB");
      bench(`memory_${label}_${state}_web_mb`, mb.web, "MB");
      bench(`memory_${label}_${state}_mb`, mb.core + mb.web, "MB");
    }
    bench(`memory_${label}_graph_adds_mb`, m.graph.core + m.graph.web - m.vault.core - m.vault.web, "MB");
    bench(`memory_${label}_graph_kept_after_close_mb`, m.closed.core + m.closed.web - m.vault.core - m.vault.web, "MB");
    if (g.webglError) console.error(`bench/ui: the graph drew without WebGL (${g.webglError})`);
  }
}
