// Typing latency of the markdown editor in the real engine: the editor's own
// pieces, mounted through the automation handles, hold a 5,000-line note with
// 40 tables, 40 HTML blocks, 100 images and 500 wikilinks; 300 characters are
// typed through WebKitWebDriver, half at the end and half in the middle, and
// each keystroke is timed from its input event to the next painted frame.
// The same typing is measured beside it where only the engine works: a bare
// CodeMirror and one with only the markdown language over the same note, and
// the whole editor over a 10-line note. The processor time per key against
// the floor (bare CodeMirror with line wrapping and the theme) is taken in
// rounds of the two alone, one after the other, and the median of the
// rounds' ratios is the figure. The editors are mounted over the
// layout of an open vault, where the note editor lives: the home screen's
// moving background would otherwise be drawn under every typed frame.
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const A = "window.__CORVELLE_AUTOMATION__.editor";
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// The note, built in sections so the blocks spread over its whole length.
// A short note: what typing costs when the note's length does not count.
export function shortNote() {
  const lines = [];
  for (let i = 0; i < 10; i++) {
    lines.push(i % 2 ? `Paragraph ${i} links to [[Note ${i}|note ${i}]] with *emphasis*.` : `Paragraph ${i} is plain prose with a \`code span\`.`);
  }
  return { doc: lines.join("\n"), middleLine: 5 };
}

export function benchNote() {
  const lines = [];
  let links = 0;
  const paragraph = (i) => {
    // 460 here and one in each of the 40 tables
    const withLink = links < 460 && i % 2 === 0;
    if (withLink) links++;
    return withLink
      ? `Paragraph ${i} talks about **things** and links to [[Note ${links}|note ${links}]] with *emphasis*.`
      : `Paragraph ${i} is plain prose about the project, with a \`code span\` and a [site](https://example.org/${i}).`;
  };
  for (let s = 0; s < 100; s++) {
    lines.push(`## Section ${s}`, "");
    lines.push(`![figure ${s}](${PIXEL})`, "");
    if (s % 5 < 2) {
      const k = lines.length;
      lines.push("| Name | Value | Note |", "| --- | --- | --- |", `| a${k} | ${s} | x \\| y |`, `| b${k} | ${s + 1} | [[Table ${s}]] |`, "");
    } else if (s % 5 < 4) {
      lines.push(`<div class="callout"><b>Block ${s}</b> with <i>markup</i> and <a href="https://example.org">a link</a></div>`, "");
    }
    const target = (s + 1) * 50;
    for (let i = 0; lines.length < target - 1; i++) lines.push(paragraph(s * 100 + i), "");
    while (lines.length < target) lines.push("");
  }
  const doc = lines.slice(0, 5000);
  const middleLine = doc.findIndex((l, i) => i >= 2500 && l.startsWith("Paragraph")) + 1;
  return { doc: doc.join("\n"), middleLine };
}

const TYPED = "the quick brown fox jumps over ";

// What the editor is compared with: the same editor without the pieces that
// draw the preview, so the figure shows what they add.
const PREVIEW_PIECES = ["livePreview", "taskCheckboxes", "blockLineStyles", "wikilinkMarks"];

// Mounts the note and times every keystroke from its input event (the
// event's own time stamp) to the first message after the next frame, that is
// after that frame was painted. Keys are counted in the phase they arrive in.
async function mountNote(d, note, leaveOut) {
  await d.exec(
    `${A}.mount(arguments[0], { width: 1100, height: 900, leaveOut: arguments[1] });
     const v = ${A}.view();
     window.__benchPhase = "warm-up";
     window.__benchKeystrokes = {};
     v.contentDOM.addEventListener("beforeinput", (e) => {
       const t0 = e.timeStamp;
       const phase = window.__benchPhase;
       requestAnimationFrame(() => {
         const ch = new MessageChannel();
         ch.port1.onmessage = () => (window.__benchKeystrokes[phase] ??= []).push(performance.now() - t0);
         ch.port2.postMessage(0);
       });
     }, true);
     return true;`,
    note.doc,
    leaveOut,
  );
}

// The processor time the program's web processes have used, in ms: a
// figure of the work a keystroke costs that a busy machine's waiting does
// not enter. The program runs below this process (the driver starts it).
const TICK_MS = 10;
function webProcessCpuMs() {
  const procs = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const rest = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      procs.push({ pid: Number(pid), ppid: Number(rest[1]), name, ticks: Number(rest[11]) + Number(rest[12]) });
    } catch {
      // gone meanwhile
    }
  }
  const below = new Set([process.pid]);
  for (let grown = true; grown; ) {
    grown = false;
    for (const p of procs) {
      if (below.has(p.pid) || !below.has(p.ppid)) continue;
      below.add(p.pid);
      grown = true;
    }
  }
  return procs.filter((p) => below.has(p.pid) && p.name.startsWith("WebKitWebProces")).reduce((sum, p) => sum + p.ticks * TICK_MS, 0);
}

// Types `count` keys; returns the web processes' processor time meanwhile.
async function typeAt(d, note, where, count, phase) {
  await d.exec(
    `const v = ${A}.view();
     const line = arguments[0] === "end" ? v.state.doc.line(v.state.doc.lines) : v.state.doc.line(arguments[1]);
     v.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
     v.focus();
     window.__benchPhase = arguments[2];
     return true;`,
    where,
    note.middleLine,
    phase,
  );
  await new Promise((r) => setTimeout(r, 300));
  const content = await d.find(".e2e-editor-host .cm-content");
  const cpu0 = webProcessCpuMs();
  for (let i = 0; i < count; i++) {
    await d.request("POST", d.s(`/element/${content}/value`), { text: TYPED[i % TYPED.length] });
  }
  return webProcessCpuMs() - cpu0;
}

async function measureTyping(d, note, leaveOut, keystrokes) {
  await mountNote(d, note, leaveOut);
  await typeAt(d, note, "end", 10, "warm-up");
  const cpuMs = (await typeAt(d, note, "end", keystrokes / 2, "end")) + (await typeAt(d, note, "middle", keystrokes / 2, "middle"));
  // the last frames land after the last key
  await new Promise((r) => setTimeout(r, 1000));
  const figures = await d.exec(
    `const v = ${A}.view();
     const k = window.__benchKeystrokes;
     return { latencies: [...(k.end ?? []), ...(k.middle ?? [])], lines: v.state.doc.lines };`,
  );
  await d.exec(`${A}.unmount(); return true;`);
  return { ...figures, cpuMs, keys: keystrokes };
}

// The processor-time ratio against the floor comes from rounds of their own:
// in each the editor and the floor type the same keys one after the other,
// the first of them alternating, and the figure is the median of the rounds'
// ratios, so that a stretch of heavy load on the machine moves one round's
// ratio and not the figure.
// `rounds`: the editors take turns, so a busy machine weighs on all alike.
export function keystrokeSuite({ keystrokes, figures, rounds = 3, pairRounds = 9, pairKeys = 80 }) {
  return {
    name: "ui-bench-keystroke",
    async run({ launch }) {
      const vault = mkdtempSync(join(tmpdir(), "corvelle-bench-keystroke-"));
      writeFileSync(join(vault, "note.md"), "# Note\n");
      try {
        await launch((d) => typeInEditors(d, vault, keystrokes, figures, rounds, pairRounds, pairKeys));
      } finally {
        rmSync(vault, { recursive: true, force: true });
      }
    },
  };
}

async function typeInEditors(d, vault, keystrokes, figures, rounds, pairRounds, pairKeys) {
  await d.execAsync(`await window.__CORVELLE_AUTOMATION__.store.getState().openLocalVault(args[0]);`, vault);
  const all = await d.exec(`return ${A}.pieceNames();`);
  const long = benchNote();
  const editors = {
    keystroke: [long, []],
    keystrokeWithoutPreview: [long, PREVIEW_PIECES],
    keystrokeMarkdownOnly: [long, all.filter((name) => name !== "markdown")],
    keystrokeBare: [long, all],
    // the fair floor: bare CodeMirror wrapping its lines in the program's theme
    keystrokeFloor: [long, all.filter((name) => name !== "lineWrapping" && name !== "theme")],
    keystrokeShortNote: [shortNote(), []],
  };
  const names = Object.keys(editors);
  for (const name of names) figures[name] = { latencies: [], lines: 0, cpuMs: 0, keys: 0 };
  const perRound = Math.max(2, Math.round(keystrokes / rounds / 2) * 2);
  // a first mount warms the engine up for all and is not counted
  await measureTyping(d, long, [], 20);
  for (let round = 0; round < rounds; round++) {
    // the order turns every round, so none always goes first
    for (let i = 0; i < names.length; i++) {
      const name = names[(i + round) % names.length];
      const f = await measureTyping(d, ...editors[name], perRound);
      figures[name].latencies.push(...f.latencies);
      figures[name].lines = f.lines;
      figures[name].cpuMs += f.cpuMs;
      figures[name].keys += f.keys;
    }
  }
  const pair = [editors.keystroke, editors.keystrokeFloor];
  figures.cpuPairs = [];
  for (let round = 0; round < pairRounds; round++) {
    const order = round % 2 ? [1, 0] : [0, 1];
    const perKey = [0, 0];
    for (const i of order) {
      const f = await measureTyping(d, ...pair[i], pairKeys);
      perKey[i] = f.cpuMs / f.keys;
    }
    figures.cpuPairs.push({ editor: perKey[0], floor: perKey[1] });
  }
}

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

export function reportKeystrokes(figures, bench, ratio) {
  const k = figures.keystroke;
  const others = ["keystrokeWithoutPreview", "keystrokeMarkdownOnly", "keystrokeBare", "keystrokeFloor", "keystrokeShortNote"];
  if (!k?.latencies.length || others.some((name) => !figures[name]?.latencies.length)) {
    throw new Error("the editor's keystrokes could not be measured");
  }
  const p95 = (name) => percentile(figures[name].latencies, 95);
  bench("keystroke_note_lines", k.lines, "count");
  bench("keystroke_count", k.latencies.length, "count");
  bench("keystroke_p50_ms", percentile(k.latencies, 50), "ms");
  bench("keystroke_p95_ms", p95("keystroke"), "ms");
  bench("keystroke_without_preview_p95_ms", p95("keystrokeWithoutPreview"), "ms");
  bench("keystroke_markdown_only_p95_ms", p95("keystrokeMarkdownOnly"), "ms");
  bench("keystroke_bare_codemirror_p50_ms", percentile(figures.keystrokeBare.latencies, 50), "ms");
  bench("keystroke_bare_codemirror_p95_ms", p95("keystrokeBare"), "ms");
  bench("keystroke_floor_p95_ms", p95("keystrokeFloor"), "ms");
  bench("keystroke_short_note_lines", figures.keystrokeShortNote.lines, "count");
  bench("keystroke_short_note_p95_ms", p95("keystrokeShortNote"), "ms");
  // processor time per key, the driver's own handling of a key included alike in all
  const cpu = (name) => figures[name].cpuMs / figures[name].keys;
  bench("keystroke_cpu_ms", cpu("keystroke"), "ms");
  bench("keystroke_markdown_only_cpu_ms", cpu("keystrokeMarkdownOnly"), "ms");
  bench("keystroke_without_preview_cpu_ms", cpu("keystrokeWithoutPreview"), "ms");
  bench("keystroke_bare_codemirror_cpu_ms", cpu("keystrokeBare"), "ms");
  bench("keystroke_floor_cpu_ms", cpu("keystrokeFloor"), "ms");
  bench("keystroke_short_note_cpu_ms", cpu("keystrokeShortNote"), "ms");
  // against bare CodeMirror with line wrapping and the program's theme, which
  // any editor of this program pays: the median of the paired rounds' ratios,
  // with their spread
  const pairs = figures.cpuPairs ?? [];
  if (!pairs.length || pairs.some((p) => !(p.floor > 0))) throw new Error("the paired rounds of processor time could not be measured");
  const pairRatios = pairs.map((p) => p.editor / p.floor).sort((a, b) => a - b);
  bench("keystroke_cpu_rounds", pairRatios.length, "count");
  bench("keystroke_cpu_rounds_editor_ms", percentile(pairs.map((p) => p.editor), 50), "ms");
  bench("keystroke_cpu_rounds_floor_ms", percentile(pairs.map((p) => p.floor), 50), "ms");
  ratio("keystroke_cpu_vs_bare_codemirror", median(pairRatios));
  ratio("keystroke_cpu_vs_bare_codemirror_lowest", pairRatios[0]);
  ratio("keystroke_cpu_vs_bare_codemirror_highest", pairRatios[pairRatios.length - 1]);
  ratio("keystroke_cpu_vs_floor_all_rounds", cpu("keystroke") / cpu("keystrokeFloor"));
  ratio("keystroke_cpu_vs_unwrapped_bare_codemirror", cpu("keystroke") / cpu("keystrokeBare"));
  ratio("keystroke_p95_vs_without_preview", p95("keystroke") / p95("keystrokeWithoutPreview"));
  ratio("keystroke_p95_vs_bare_codemirror", p95("keystroke") / p95("keystrokeBare"));
  ratio("keystroke_p95_vs_short_note", p95("keystroke") / p95("keystrokeShortNote"));
}
