// The front-end benchmark. Pure code is measured in Node; what the real
// engine must show is measured inside the built program's page, which the
// end-to-end harness starts under Xvfb and drives through WebKitWebDriver.
// Prints "BENCH <name> <value> <unit>" and "RATIO <name> <value>" lines.
//
//   node bench/run.mjs <program> [--quick] [--only startup|tree|access|keystroke|note-open|hostile|search|graph-tick|graph-tick-engine|graph-webgl|graph-frames|graph-first-picture|carets|voice]
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runSuites } from "../e2e/harness.mjs";
import { buildBenchBundles } from "./bundle.mjs";
import { keystrokeSuite, reportKeystrokes } from "./keystrokeBench.mjs";
import { noteOpenSuite, reportNoteOpen } from "./noteOpenBench.mjs";
import { hostileNoteSuite, reportHostileNotes } from "./hostileNoteBench.mjs";
import { startupSuites, startupWrapper } from "./startupBench.mjs";
import { graphFrameSuite, reportGraphFrames } from "./graphFrameBench.mjs";
import { graphFirstPictureSuites, reportGraphFirstPicture } from "./graphFirstPictureBench.mjs";
import { reportTree, treeSuite } from "./treeBench.mjs";
import { accessSuite, reportAccess } from "./accessBench.mjs";
import { reportSearchTyping, searchTypingSuite } from "./searchTypingBench.mjs";
import { caretsSuite, reportCarets } from "./caretsBench.mjs";
import { reportVoice, voiceSuite } from "./voiceBench.mjs";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const argv = process.argv.slice(2);
const quick = argv.includes("--quick");
// --only <group>: those figures alone; without it, everything runs
const only = argv.includes("--only") ? argv[argv.indexOf("--only") + 1] : null;
const program = resolve(argv.find((a, i) => !a.startsWith("--") && argv[i - 1] !== "--only") ?? join(uiDir, "../build/desktop"));

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const bench = (name, value, unit) => console.log(`BENCH ${name} ${value.toFixed(2)} ${unit}`);
const ratio = (name, value) => console.log(`RATIO ${name} ${value.toFixed(2)}`);

const sizes = quick
  ? { treeRuns: 10, treeWarmup: 3, toastCalls: 2, toastRuns: 3, startupRuns: 1, reopenNotes: 2000, idleRuns: 1, idleSeconds: 4,
      tree: { notes: 2000, folders: 200, bigFolder: 500, runs: { openRuns: 2, scrollFrames: 60, refreshRuns: 3, refreshFolders: 50 } } }
  : { treeRuns: 40, treeWarmup: 8, toastCalls: 6, toastRuns: 5, startupRuns: 5, reopenNotes: 20000, idleRuns: 3, idleSeconds: 10,
      tree: { notes: 20000, folders: 2000, bigFolder: 5000, runs: { openRuns: 5, scrollFrames: 300, refreshRuns: 10, refreshFolders: 200 } } };

// 20,000 rows (2,000 with --quick) with 500 locks and 50 denies
const accessSize = quick ? { notes: 1960, folders: 40, runs: 3, locks: 500, denies: 50 } : { notes: 19800, folders: 200, runs: 7, locks: 500, denies: 50 };

const searchSize = { notes: quick ? 2000 : 20000, runs: quick ? 3 : 7 };
const hostileRounds = quick ? 2 : 6;
// the note and the clients are the figure's own; --quick types and scrolls less
const caretsSize = { lines: 2000, clients: 20, keystrokes: quick ? 30 : 150, frames: quick ? 80 : 600 };
// --quick types the same keys into each editor in one turn instead of three: each
// turn mounts every editor again, a few seconds apiece
const keystrokeSize = quick ? { keystrokes: 100, rounds: 1, pairRounds: 3, pairKeys: 40 } : { keystrokes: 300, rounds: 3, pairRounds: 9, pairKeys: 80 };
// a 30 s press and 10 quiet seconds (--quick: a 6 s press, 3 quiet seconds)
const voiceSize = quick ? { holdMs: 6000, quietMs: 3000, pings: 10, windowMs: 2000 } : { holdMs: 30000, quietMs: 10000, pings: 30, windowMs: 5000 };

// Push-to-talk between two instances through the team-server double, in launches of their own.
async function measureVoice(options) {
  const { startTestServer } = await import(join(uiDir, "../testserver/index.mjs"));
  const figures = {};
  const run = await runSuites([voiceSuite({ ...voiceSize, figures, startTestServer })], options);
  if (run !== 0 || !figures.voice) throw new Error("push-to-talk could not be measured");
  reportVoice(figures, bench, ratio, voiceSize);
}

const reportStartup = (startup) => {
  bench("startup_blank_ms", median(startup.blank), "ms");
  bench("startup_home_ms", median(startup.home), "ms");
  ratio("startup_vs_blank", median(startup.home) / median(startup.blank));
  bench("startup_reopen_notes", startup.notes, "count");
  bench("startup_reopen_ms", median(startup.reopen), "ms");
  bench("home_idle_web_cpu", median(startup.idleCores), "cores");
};

// One main-thread tick at 8,000 nodes and the intro pre-settle, in Node.
function measureGraphTick(node) {
  const graph = node.measureGraphLayout(quick ? 20 : 100, quick ? 1 : 3);
  if (graph) {
    bench("graph_tick_nodes", graph.nodes, "count");
    bench("graph_tick_links", graph.links, "count");
    bench("graph_tick_8000_ms", median(graph.tickMs), "ms");
    ratio("graph_tick_8000_vs_frame", median(graph.tickMs) / 16.7);
    bench("graph_presettle_ms", median(graph.presettleMs), "ms");
    bench("graph_presettle_ticks", graph.presettleTicks, "count");
    ratio("graph_presettle_vs_bound", median(graph.presettleMs) / 420);
  } else console.error("bench/ui: the graph's layout forces are not in this build; graph figures skipped");
}

// The renderer's frame at 8,000 and at 50,000 nodes; at 8,000 beside it the same frame with
// no multisampling asked for, and the engine's floor for the same scene (plain lines and points)
// with and without multisampling; one call per size stays within the script timeout. `d` drives
// a page with the bench script.
async function measureWebgl(d) {
  const frame = (n, l, frames, singleSampled) =>
    d.execAsync(`return await globalThis.__corvelleBench.measureWebglFrame(${n}, ${l}, ${frames}, ${singleSampled});`);
  const floor = (n, l, frames, multisampled) =>
    d.execAsync(`return await globalThis.__corvelleBench.measureWebglFloor(${n}, ${l}, ${frames}, ${multisampled});`);
  const webgl = { small: [], singleSampled: [], floor: [], floorMultisampled: [], large: [] };
  for (let round = 0; round < (quick ? 1 : 3); round++) {
    webgl.small.push(...(await frame(8000, 24000, quick ? 4 : 10, false)).frameMs);
    webgl.singleSampled.push(...(await frame(8000, 24000, quick ? 4 : 10, true)).frameMs);
    webgl.floor.push(...(await floor(8000, 24000, quick ? 4 : 10, false)).frameMs);
    webgl.floorMultisampled.push(...(await floor(8000, 24000, quick ? 4 : 10, true)).frameMs);
  }
  webgl.large = (await frame(50000, 100000, quick ? 3 : 10, false)).frameMs;
  return webgl;
}

function reportWebgl(webgl) {
  bench("graph_webgl_frame_ms_8000", median(webgl.small), "ms");
  ratio("graph_webgl_frame_8000_vs_target", median(webgl.small) / 33);
  bench("graph_webgl_frame_ms_8000_single_sampled", median(webgl.singleSampled), "ms");
  ratio("graph_webgl_frame_8000_vs_single_sampled", median(webgl.small) / median(webgl.singleSampled));
  bench("graph_webgl_floor_ms_8000", median(webgl.floor), "ms");
  ratio("graph_webgl_frame_8000_vs_floor", median(webgl.small) / median(webgl.floor));
  bench("graph_webgl_floor_ms_8000_multisampled", median(webgl.floorMultisampled), "ms");
  ratio("graph_webgl_frame_8000_vs_floor_multisampled", median(webgl.small) / median(webgl.floorMultisampled));
  bench("graph_webgl_frame_ms_50000", median(webgl.large), "ms");
}

// One layout tick of a 20,000-note graph with 200,000 links in the page's engine, the
// layout's forces against d3-force's with the same parameters, each force timed (--quick:
// 5,000 notes), and the layout's forces without their WebAssembly build beside them. The
// engines take turns, a few ticks per call for the script timeout; the first tick of each
// is left out.
// d3-force's ticks take seconds each; the layout's own engines take more ticks, so their
// figures are those of compiled code rather than of its first runs.
const TICK_ENGINES = ["program", "program_wasm", "d3"];
const tickEngineSize = quick
  ? { notes: 5000, perNote: 10, calls: 2, ticks: { program: 3, program_wasm: 3, d3: 1 } }
  : { notes: 20000, perNote: 10, calls: 3, ticks: { program: 8, program_wasm: 8, d3: 1 } };
async function measureTicks(call, release) {
  const { notes, calls, ticks } = tickEngineSize;
  const out = Object.fromEntries(TICK_ENGINES.map((e) => [e, { tickMs: [], ticks: calls * ticks[e] }]));
  const first = {};
  for (const engine of TICK_ENGINES) first[engine] = (await call(engine, 1)).forceMs;
  // each engine takes each place in the turn once: the one after d3-force's ticks pays for
  // collecting their garbage
  for (let i = 0; i < calls; i++) {
    for (const engine of [...TICK_ENGINES.slice(i % 3), ...TICK_ENGINES.slice(0, i % 3)]) {
      const f = await call(engine, ticks[engine]);
      out[engine].tickMs.push(...f.tickMs);
      out[engine].forceMs = Object.fromEntries(Object.entries(f.forceMs).map(([name, ms]) => [name, ms - first[engine][name]]));
      out[engine].links = f.links;
      out[engine].kernels = f.kernels;
    }
  }
  await release();
  return { ...out, notes };
}

function measureTickEngine(d) {
  const { notes, perNote } = tickEngineSize;
  const call = (engine, n) => d.execAsync(`return globalThis.__corvelleBench.measureGraphTickEngine(${JSON.stringify(engine)}, ${notes}, ${perNote}, ${n});`);
  return d
    .request("POST", d.s("/timeouts"), { script: 300000 })
    .then(() => measureTicks(call, () => d.exec(`globalThis.__corvelleBench.releaseGraphTickEngine(); return true;`)));
}

// The same ticks in Node, where the kernels' two builds are compared as well.
function measureTickNode(node) {
  const { notes, perNote } = tickEngineSize;
  return measureTicks(
    async (engine, n) => node.measureGraphTickEngine(engine, notes, perNote, n),
    async () => node.releaseGraphTickEngine(),
  );
}

function reportTickEngine(t, where = "") {
  const label = `${where}${Math.round(t.notes / 1000)}k`;
  if (!t.program_wasm.kernels) console.error(`bench/ui: graph_tick_${label}: this engine cannot run the forces' WebAssembly build; the layout's figures are its TypeScript steps twice`);
  bench(`graph_tick_${label}_links`, t.program.links, "count");
  bench(`graph_tick_${label}_ms`, median(t.program.tickMs), "ms");
  bench(`graph_tick_${label}_wasm_ms`, median(t.program_wasm.tickMs), "ms");
  bench(`graph_tick_${label}_d3_force_ms`, median(t.d3.tickMs), "ms");
  ratio(`graph_tick_${label}_vs_d3_force`, median(t.program.tickMs) / median(t.d3.tickMs));
  ratio(`graph_tick_${label}_vs_wasm`, median(t.program.tickMs) / median(t.program_wasm.tickMs));
  // each force's mean per tick, the first tick left out
  for (const [engine, prefix] of [["program", `graph_tick_${label}`], ["program_wasm", `graph_tick_${label}_wasm`], ["d3", `graph_tick_${label}_d3`]]) {
    for (const [force, ms] of Object.entries(t[engine].forceMs)) bench(`${prefix}_${force}_ms`, ms / t[engine].ticks, "ms");
  }
}

// A launch of the plain program with the bench page script and styles injected.
const pageSuite = (name, bundles, body) => ({
  name,
  async run({ launch }) {
    await launch(async (d) => {
      await d.exec(
        `const style = document.createElement("style");
         style.textContent = arguments[0];
         document.head.appendChild(style);`,
        bundles.css,
      );
      await d.exec(`${readFileSync(bundles.pageScript, "utf8")}\nreturn true;`);
      await body(d);
    });
  },
});

const graphSize = quick ? { notes: 8500, maxMs: 15000 } : { notes: 50000, maxMs: 60000 };
// 20,000 notes with 200,000 links, laid out by the worker, and 8,000 with 80,000, laid out by the
// view itself (--quick: 9,000 and 2,000 notes)
const firstPictureSize = {
  graphs: quick
    ? [
        { notes: 9000, perNote: 10 },
        { notes: 2000, perNote: 10 },
      ]
    : [
        { notes: 20000, perNote: 10 },
        { notes: 8000, perNote: 10 },
      ],
};

const work = mkdtempSync(join(tmpdir(), "corvelle-bench-ui-"));
let status = 0;

// One group of figures alone: `measure` runs its suites and prints them.
async function runAlone(measure) {
  try {
    if (!existsSync(program)) throw new Error(`no program at ${program} (run make build first)`);
    await measure({ program, namesTool: join(dirname(program), "command_names") });
  } catch (e) {
    console.error(`bench/ui: ${e.stack ?? e}`);
    status = 1;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
  process.exit(status);
}

if (only === "startup") {
  await runAlone(async ({ namesTool }) => {
    const figures = {};
    const run = await runSuites(startupSuites({ sizes, work, figures }), { program: startupWrapper(program, work), namesTool });
    if (run !== 0) throw new Error("the start-up could not be measured");
    reportStartup(figures.startup);
  });
} else if (only === "tree") {
  await runAlone(async (options) => {
    const bundles = await buildBenchBundles(uiDir, work);
    const figures = {};
    const pageScript = readFileSync(bundles.pageScript, "utf8");
    const run = await runSuites([treeSuite({ sizes, work, figures, pageScript, css: bundles.css })], options);
    if (run !== 0 || !figures.tree) throw new Error("the file tree could not be measured");
    reportTree(figures, bench, ratio, median);
  });
} else if (only === "access") {
  await runAlone(async (options) => {
    const bundles = await buildBenchBundles(uiDir, work);
    const figures = {};
    const pageScript = readFileSync(bundles.pageScript, "utf8");
    const run = await runSuites([accessSuite({ sizes: accessSize, work, figures, pageScript, css: bundles.css })], options);
    if (run !== 0 || !figures.access) throw new Error("locks and the Access tab could not be measured");
    reportAccess(figures, bench, ratio, median);
  });
} else if (only === "note-open") {
  await runAlone(async (options) => {
    const figures = {};
    const run = await runSuites([noteOpenSuite({ runs: quick ? 3 : 10, saves: quick ? 3 : 8, work, figures })], options);
    if (run !== 0 || !figures.noteOpen) throw new Error("opening the note could not be measured");
    reportNoteOpen(figures, bench, ratio, median);
  });
} else if (only === "keystroke") {
  await runAlone(async (options) => {
    const figures = {};
    const run = await runSuites([keystrokeSuite({ ...keystrokeSize, figures })], options);
    if (run !== 0) throw new Error("the editor's typing could not be measured");
    reportKeystrokes(figures, bench, ratio);
  });
} else if (only === "hostile") {
  await runAlone(async (options) => {
    const figures = {};
    const run = await runSuites([hostileNoteSuite({ rounds: hostileRounds, figures })], options);
    if (run !== 0 || !figures.hostile) throw new Error("opening the hostile notes could not be measured");
    reportHostileNotes(figures, bench, ratio, median);
  });
} else if (only === "search") {
  await runAlone(async (options) => {
    const figures = {};
    const run = await runSuites([searchTypingSuite({ ...searchSize, work, figures })], options);
    if (run !== 0 || !figures.searchTyping) throw new Error("typing into the search could not be measured");
    reportSearchTyping(figures, bench, ratio, median);
  });
} else if (only === "graph-tick") {
  await runAlone(async () => {
    const bundles = await buildBenchBundles(uiDir, work);
    const node = await import(bundles.nodeModule);
    measureGraphTick(node);
    reportTickEngine(await measureTickNode(node), "node_");
  });
} else if (only === "graph-tick-engine") {
  await runAlone(async (options) => {
    const bundles = await buildBenchBundles(uiDir, work);
    let tick = null;
    const run = await runSuites([pageSuite("graph-tick-engine", bundles, async (d) => (tick = await measureTickEngine(d)))], options);
    if (run !== 0 || !tick) throw new Error("the layout's tick in the engine could not be measured");
    reportTickEngine(tick);
  });
} else if (only === "graph-webgl") {
  await runAlone(async (options) => {
    const bundles = await buildBenchBundles(uiDir, work);
    let webgl = null;
    const run = await runSuites([pageSuite("graph-webgl", bundles, async (d) => (webgl = await measureWebgl(d)))], options);
    if (run !== 0 || !webgl) throw new Error("the graph's renderer could not be measured");
    reportWebgl(webgl);
  });
} else if (only === "graph-frames") {
  await runAlone(async (options) => {
    const figures = {};
    const run = await runSuites([graphFrameSuite({ ...graphSize, work, figures })], options);
    if (run !== 0 || !figures.graphFrames) throw new Error("the graph's frames could not be measured");
    reportGraphFrames(figures, bench, ratio);
  });
} else if (only === "graph-first-picture") {
  await runAlone(async (options) => {
    const figures = {};
    const run = await runSuites(graphFirstPictureSuites({ ...firstPictureSize, work, figures }), options);
    if (run !== 0 || figures.graphFirstPicture.length !== firstPictureSize.graphs.length) throw new Error("the graph's first picture could not be measured");
    reportGraphFirstPicture(figures, bench);
  });
} else if (only === "carets") {
  await runAlone(async (options) => {
    const bundles = await buildBenchBundles(uiDir, work);
    const figures = {};
    const run = await runSuites([caretsSuite({ ...caretsSize, pageScript: readFileSync(bundles.pageScript, "utf8"), css: bundles.css, figures })], options);
    if (run !== 0 || !figures.carets) throw new Error("the carets could not be measured");
    reportCarets(figures, bench, ratio);
  });
} else if (only === "voice") {
  await runAlone(measureVoice);
} else if (only !== null) {
  console.error(
    `bench/ui: --only knows "startup", "tree", "access", "keystroke", "note-open", "hostile", "search", "graph-tick", "graph-tick-engine", "graph-webgl", "graph-frames", "graph-first-picture", "carets" and "voice", not ${JSON.stringify(only)}`,
  );
  process.exit(2);
}
try {
  const bundles = await buildBenchBundles(uiDir, work);

  const node = await import(bundles.nodeModule);
  const tree = await node.measureRefreshTree(sizes.treeRuns, sizes.treeWarmup);
  bench("tree_folders", tree.folders, "count");
  bench("tree_notes", tree.notes, "count");
  bench("store_refresh_tree_ms", median(tree.refreshMs), "ms");
  ratio("store_refresh_tree_vs_listing_floor", median(tree.refreshMs) / median(tree.floorMs));
  measureGraphTick(node);
  reportTickEngine(await measureTickNode(node), "node_");
  // The layout worker's handler at 50,000 notes and 100,000 links; --quick takes a few steps and no settling.
  const worker = await node.measureWorkerLayout(50000, 100000, quick ? 4 : Infinity);
  bench("graph_worker_50k_step_ms", median(worker.stepMs.slice(1)), "ms");
  if (worker.settleS !== null) {
    bench("graph_worker_50k_settle_s", worker.settleS, "s");
    bench("graph_worker_50k_steps", worker.steps, "count");
  }

  if (!existsSync(program)) throw new Error(`no program at ${program} (run make build first)`);
  const figures = {};
  const suite = pageSuite("ui-bench", bundles, async (d) => {
    const burst = [];
    const single = [];
    let shown = 0;
    // first call only warms up; calls stay short for the driver's script timeout
    for (let call = 0; call <= sizes.toastCalls; call++) {
      const f = await d.execAsync(`return await globalThis.__corvelleBench.measureToastBurst(${sizes.toastRuns}, 0);`);
      if (call === 0) continue;
      burst.push(...f.burstMs);
      single.push(...f.singleMs);
      shown = f.shown;
    }
    figures.toast = { burst, single, shown };
    figures.webgl = await measureWebgl(d);
    figures.tickEngine = await measureTickEngine(d);
    figures.engineTree = await d.execAsync(
      `return await globalThis.__corvelleBench.measureRefreshTree(${sizes.treeRuns}, ${sizes.treeWarmup});`,
    );
  });
  // Every launch goes through the wrapper that stamps the process start.
  const suites = [suite, ...startupSuites({ sizes, work, figures })];
  const e2eStatus = await runSuites(suites, { program: startupWrapper(program, work), namesTool: join(dirname(program), "command_names") });
  if (e2eStatus !== 0 || !figures.toast) throw new Error("the program's page could not be measured");
  bench("toast_burst_ms", median(figures.toast.burst), "ms");
  bench("toast_burst_shown", figures.toast.shown, "count");
  bench("toast_single_ms", median(figures.toast.single), "ms");
  ratio("toast_burst_vs_single", median(figures.toast.burst) / median(figures.toast.single));
  bench("store_refresh_tree_engine_ms", median(figures.engineTree.refreshMs), "ms");
  reportWebgl(figures.webgl);
  reportTickEngine(figures.tickEngine);
  reportStartup(figures.startup);
  // The editor's typing latency, in a launch of the plain program of its own.
  const typing = await runSuites([keystrokeSuite({ ...keystrokeSize, figures })], {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (typing !== 0) throw new Error("the editor's typing could not be measured");
  reportKeystrokes(figures, bench, ratio);
  // Opening and saving a note through the editor pane, in a launch of its own.
  const opening = await runSuites([noteOpenSuite({ runs: quick ? 3 : 10, saves: quick ? 3 : 8, work, figures })], {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (opening !== 0 || !figures.noteOpen) throw new Error("opening the note could not be measured");
  reportNoteOpen(figures, bench, ratio, median);
  // Notes shaped to stall the editor, against a bare CodeMirror, in a launch of its own.
  const hostileRun = await runSuites([hostileNoteSuite({ rounds: hostileRounds, figures })], {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (hostileRun !== 0 || !figures.hostile) throw new Error("opening the hostile notes could not be measured");
  reportHostileNotes(figures, bench, ratio, median);
  // The file tree over a real 20,000-note vault (2,000 with --quick), in a launch of its own.
  const treeRun = await runSuites([treeSuite({ sizes, work, figures, pageScript: readFileSync(bundles.pageScript, "utf8"), css: bundles.css })], {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (treeRun !== 0 || !figures.tree) throw new Error("the file tree could not be measured");
  reportTree(figures, bench, ratio, median);
  // Locks in the file tree and the Access tab's first rows, in a launch of their own.
  const accessRun = await runSuites([accessSuite({ sizes: accessSize, work, figures, pageScript: readFileSync(bundles.pageScript, "utf8"), css: bundles.css })], {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (accessRun !== 0 || !figures.access) throw new Error("locks and the Access tab could not be measured");
  reportAccess(figures, bench, ratio, median);
  // Typing a word into the search dialog over a real 20,000-note vault (2,000 with --quick), in a launch of its own.
  const searchRun = await runSuites([searchTypingSuite({ ...searchSize, work, figures })], {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (searchRun !== 0 || !figures.searchTyping) throw new Error("typing into the search could not be measured");
  reportSearchTyping(figures, bench, ratio, median);
  // Main-thread frames while the layout worker runs (50,000 notes; 8,500 with --quick), in a launch of its own.
  const graphRun = await runSuites([graphFrameSuite({ ...graphSize, work, figures })], {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (graphRun !== 0 || !figures.graphFrames) throw new Error("the graph's frames could not be measured");
  reportGraphFrames(figures, bench, ratio);
  // The first picture of a 20,000-note graph with 200,000 links, the worker's settle included, and of an
  // 8,000-note one, with the memory of the reopened vault, of its open graph and after it closed, in launches of their own.
  const firstPictureRun = await runSuites(graphFirstPictureSuites({ ...firstPictureSize, work, figures }), {
    program,
    namesTool: join(dirname(program), "command_names"),
  });
  if (firstPictureRun !== 0 || figures.graphFirstPicture.length !== firstPictureSize.graphs.length) throw new Error("the graph's first picture could not be measured");
  reportGraphFirstPicture(figures, bench);
  // Typing and scrolling among 20 other members' moving carets, against the same note alone, in a launch of its own.
  const caretsRun = await runSuites(
    [caretsSuite({ ...caretsSize, pageScript: readFileSync(bundles.pageScript, "utf8"), css: bundles.css, figures })],
    { program, namesTool: join(dirname(program), "command_names") },
  );
  if (caretsRun !== 0 || !figures.carets) throw new Error("the carets could not be measured");
  reportCarets(figures, bench, ratio);
  await measureVoice({ program, namesTool: join(dirname(program), "command_names") });
} catch (e) {
  console.error(`bench/ui: ${e.stack ?? e}`);
  status = 1;
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exit(status);
