// Typing and scrolling with 20 other members' carets moving every 100 ms in
// a 2,000-line note, against the same note alone, in the real engine: the
// page part (caretsPage.ts, in the bench page script) binds the editor as
// the pane does and feeds the awareness; the driver types real keys and the
// page times each keystroke to its painted frame, then the frames of a
// scroll through the carets' lines. One editor takes both turns: the members
// come and go every few keystrokes and every short scroll, in the order
// carets, alone, alone, carets, so that a busy machine's load falls on both.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const B = "globalThis.__corvelleBench.caretBench";
const TYPED = "the quick brown fox jumps over ";
// keystrokes a turn, and frames a scroll (one call, within the driver's script timeout on a busy machine)
const TURN_KEYS = 10;
const TURN_FRAMES = 20;
// a scroll starts this far above the carets' lines, one step of it further down each time, through them and past
const SCROLL_FROM = 1200;
const SCROLL_STEP = 20;
const SCROLL_STARTS = 10;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const turnOf = (i) => (i % 4 === 0 || i % 4 === 3 ? "carets" : "alone");

async function setPeers(d, name) {
  await d.exec(`return ${B}.setPeers(arguments[0]);`, name === "carets");
  // the members' carets drawn and moving a few times before anything is timed
  await sleep(350);
}

async function measure(d, { lines, clients, keystrokes, frames }) {
  await d.exec(`${B}.mount(arguments[0], arguments[1]); return true;`, lines, clients);
  await sleep(400);
  await d.exec(`return ${B}.focusMiddle();`);
  await sleep(300);
  const content = await d.find(".e2e-editor-host .cm-content");
  let carets = 0;
  let typed = 0;
  for (let turn = 0; typed < 2 * keystrokes; turn++) {
    const name = turnOf(turn);
    await setPeers(d, name);
    for (let i = 0; i < Math.min(TURN_KEYS, 2 * keystrokes - typed); i++, typed++) {
      await d.request("POST", d.s(`/element/${content}/value`), { text: TYPED[typed % TYPED.length] });
    }
    await sleep(200);
    if (name === "carets") carets = Math.max(carets, await d.exec(`return ${B}.drawnCarets();`));
  }
  const latencies = await d.exec(`return ${B}.keystrokes();`);
  const frameMs = { carets: [], alone: [] };
  for (let turn = 0; frameMs.carets.length < frames || frameMs.alone.length < frames; turn++) {
    const name = turnOf(turn);
    await setPeers(d, name);
    // both take each start in turn: turns 2k and 2k+1 start at the same place
    const from = SCROLL_FROM - (Math.floor(turn / 2) % SCROLL_STARTS) * TURN_FRAMES * SCROLL_STEP;
    const n = Math.min(TURN_FRAMES, frames - frameMs[name].length);
    if (n > 0) frameMs[name].push(...(await d.execAsync(`return await ${B}.scrollFrames(args[0], args[1], args[2]);`, n, SCROLL_STEP, from)));
  }
  await d.exec(`${B}.setPeers(false); ${B}.unmount(); return true;`);
  return { latencies, carets, frameMs };
}

export function caretsSuite({ lines, clients, keystrokes, frames, pageScript, css, figures }) {
  return {
    name: "ui-bench-carets",
    async run({ launch }) {
      const vault = mkdtempSync(join(tmpdir(), "corvelle-bench-carets-"));
      writeFileSync(join(vault, "note.md"), "# Note\n");
      try {
        await launch(async (d) => {
          // over an open vault's layout, not the home screen's moving background
          await d.execAsync(`await window.__CORVELLE_AUTOMATION__.store.getState().openLocalVault(args[0]);`, vault);
          await d.exec(`const style = document.createElement("style"); style.textContent = arguments[0]; document.head.appendChild(style); return true;`, css);
          await d.exec(`${pageScript}\nreturn true;`);
          // a first mount warms the engine up and is not counted
          await measure(d, { lines, clients, keystrokes: 10, frames: 20 });
          const f = await measure(d, { lines, clients, keystrokes, frames });
          figures.carets = {
            lines,
            carets: { clients, latencies: f.latencies.carets, frameMs: f.frameMs.carets, carets: f.carets },
            alone: { clients: 0, latencies: f.latencies.alone, frameMs: f.frameMs.alone, carets: 0 },
          };
        });
      } finally {
        rmSync(vault, { recursive: true, force: true });
      }
    },
  };
}

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.max(0, Math.ceil((p / 100) * s.length) - 1))];
};

export function reportCarets(figures, bench, ratio) {
  const c = figures.carets;
  if (!c?.carets.latencies.length || !c.alone.latencies.length || !c.carets.frameMs.length || !c.alone.frameMs.length) {
    throw new Error("the carets could not be measured");
  }
  if (c.carets.carets === 0) throw new Error("no remote caret was drawn");
  bench("carets_note_lines", c.lines, "count");
  bench("carets_remote_clients", c.carets.clients, "count");
  bench("carets_drawn", c.carets.carets, "count");
  bench("carets_keystroke_p50_ms", percentile(c.carets.latencies, 50), "ms");
  bench("carets_keystroke_p95_ms", percentile(c.carets.latencies, 95), "ms");
  bench("carets_alone_keystroke_p50_ms", percentile(c.alone.latencies, 50), "ms");
  bench("carets_alone_keystroke_p95_ms", percentile(c.alone.latencies, 95), "ms");
  bench("carets_scroll_frame_p95_ms", percentile(c.carets.frameMs, 95), "ms");
  bench("carets_alone_scroll_frame_p95_ms", percentile(c.alone.frameMs, 95), "ms");
  ratio("carets_keystroke_vs_alone", percentile(c.carets.latencies, 50) / percentile(c.alone.latencies, 50));
  ratio("carets_scroll_vs_alone", percentile(c.carets.frameMs, 95) / percentile(c.alone.frameMs, 95));
}
