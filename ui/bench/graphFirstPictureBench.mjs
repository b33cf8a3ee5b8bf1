// The first picture of a big graph in the real program: a vault of 20,000
// notes with 200,000 links (2,000 and 20,000 with --quick) is indexed, then
// the graph view is opened and timed from the click to the first scene drawn
// after the layout worker has settled. The ticks the layout took are read
// from the worker's last alpha: with alpha decaying from 1 towards 0 by the
// same share each tick, alpha after n ticks is (1 − decay)^n.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

// The worker's cooling above 8,000 nodes.
const ALPHA_DECAY = 0.03;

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
  const g = { lastAlpha: null, settledAt: null };
  const slot = Object.getOwnPropertyDescriptor(Worker.prototype, "onmessage");
  Object.defineProperty(Worker.prototype, "onmessage", {
    configurable: true,
    get() { return slot.get.call(this); },
    set(fn) {
      slot.set.call(this, typeof fn !== "function" ? fn : function (e) {
        if (e.data?.type === "positions") g.lastAlpha = e.data.alpha;
        if (e.data?.type === "settled") g.settledAt = performance.now();
        return fn.call(this, e);
      });
    },
  });
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const t0 = performance.now();
  document.querySelector(".graph-btn").click();
  let sawSettling = false;
  for (;;) {
    await frame();
    const s = window.__CORVELLE_GRAPH__?.snapshot();
    if (s?.settling) sawSettling = true;
    if (s && sawSettling && !s.settling) break;
    if (performance.now() - t0 > args[0]) throw new Error("the graph did not settle in time: " + JSON.stringify(s ?? null));
  }
  // the frame that draws the settled scene, painted
  await frame();
  await new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = r; ch.port2.postMessage(0); });
  const s = window.__CORVELLE_GRAPH__.snapshot();
  return { ms: performance.now() - t0, settleMs: g.settledAt - t0, lastAlpha: g.lastAlpha, notes: s.visibleCount, links: s.edgeCount, webglError: s.webglError };
`;

export function graphFirstPictureSuite({ notes, perNote, work, figures }) {
  return {
    name: "graph-first-picture",
    async run({ launch, waitFor }) {
      const vault = join(work, "graph-first-picture-vault");
      writeVault(vault, notes, perNote);
      await launch(async (d) => {
        const store = "window.__CORVELLE_AUTOMATION__.store.getState()";
        // opening indexes every note, longer than one script may run
        await d.exec(`void ${store}.openLocalVault(arguments[0]);`, vault);
        await waitFor(() => d.exec(`return ${store}.titles.length;`).then((n) => n === notes), 900000, "the vault indexed");
        await waitFor(() => d.findAll(".graph-btn").then((x) => x.length > 0), 10000, "the vault layout");
        await d.request("POST", d.s("/timeouts"), { script: 300000 });
        figures.graphFirstPicture = await d.execAsync(OPEN_AND_TIME, 280000);
      });
    },
  };
}

export function reportGraphFirstPicture(figures, bench) {
  const g = figures.graphFirstPicture;
  const label = g.notes >= 20000 ? "20k" : `${Math.round(g.notes / 1000)}k`;
  bench(`graph_first_picture_${label}_s`, g.ms / 1000, "s");
  bench(`graph_first_picture_${label}_settle_s`, g.settleMs / 1000, "s");
  const ticks = g.lastAlpha > 0 ? Math.round(Math.log(g.lastAlpha) / Math.log(1 - ALPHA_DECAY)) : NaN;
  bench(`graph_first_picture_${label}_ticks`, ticks, "count");
  bench(`graph_first_picture_${label}_notes`, g.notes, "count");
  bench(`graph_first_picture_${label}_links`, g.links, "count");
  if (g.webglError) console.error(`bench/ui: the graph drew without WebGL (${g.webglError})`);
}
