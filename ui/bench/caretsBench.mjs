// Typing and scrolling with 20 other members' carets moving every 100 ms in
// a 2,000-line note, against the same note alone, in the real engine: the
// page part (caretsPage.ts, in the bench page script) binds the editor as
// the pane does and feeds the awareness; the driver types real keys and the
// page times each keystroke to its painted frame, then the frames of a
// scroll through the carets' lines. The two take turns every round.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const B = "globalThis.__corvelleBench.caretBench";
const TYPED = "the quick brown fox jumps over ";
const ROUNDS = 3;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function measure(d, { lines, clients, keystrokes, frames }) {
  await d.exec(`${B}.mount(arguments[0], arguments[1]); return true;`, lines, clients);
  await sleep(400);
  await d.exec(`return ${B}.focusMiddle();`);
  await sleep(300);
  const content = await d.find(".e2e-editor-host .cm-content");
  for (let i = 0; i < keystrokes; i++) await d.request("POST", d.s(`/element/${content}/value`), { text: TYPED[i % TYPED.length] });
  await sleep(500);
  const latencies = await d.exec(`return ${B}.keystrokes();`);
  const carets = await d.exec(`return ${B}.drawnCarets();`);
  // in short calls, for the driver's script timeout on a busy machine
  const frameMs = [];
  for (let done = 0; done < frames; done += 20) {
    frameMs.push(...(await d.execAsync(`return await ${B}.scrollFrames(args[0], 20, args[1]);`, Math.min(20, frames - done), done === 0)));
  }
  await d.exec(`${B}.unmount(); return true;`);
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
          const runs = { carets: { clients, latencies: [], frameMs: [], carets: 0 }, alone: { clients: 0, latencies: [], frameMs: [], carets: 0 } };
          // a first mount warms the engine up and is not counted
          await measure(d, { lines, clients, keystrokes: 10, frames: 10 });
          const perRound = Math.max(4, Math.round(keystrokes / ROUNDS));
          for (let round = 0; round < ROUNDS; round++) {
            const order = round % 2 ? ["alone", "carets"] : ["carets", "alone"];
            for (const name of order) {
              const f = await measure(d, { lines, clients: runs[name].clients, keystrokes: perRound, frames });
              runs[name].latencies.push(...f.latencies);
              runs[name].frameMs.push(...f.frameMs);
              runs[name].carets = Math.max(runs[name].carets, f.carets);
            }
          }
          figures.carets = { ...runs, lines };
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
