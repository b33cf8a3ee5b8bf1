// Typing latency of the markdown editor in the real engine: the editor's own
// pieces, mounted through the automation handles, hold a 5,000-line note with
// 40 tables, 40 HTML blocks, 100 images and 500 wikilinks; 300 characters are
// typed through WebKitWebDriver, half at the end and half in the middle, and
// each keystroke is timed from its input event to the next painted frame.

const A = "window.__CORVELLE_AUTOMATION__.editor";
const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// The note, built in sections so the blocks spread over its whole length.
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
async function mountNote(d, leaveOut) {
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
    benchNote().doc,
    leaveOut,
  );
}

async function typeAt(d, where, count, phase) {
  await d.exec(
    `const v = ${A}.view();
     const line = arguments[0] === "end" ? v.state.doc.line(v.state.doc.lines) : v.state.doc.line(arguments[1]);
     v.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
     v.focus();
     window.__benchPhase = arguments[2];
     return true;`,
    where,
    benchNote().middleLine,
    phase,
  );
  await new Promise((r) => setTimeout(r, 300));
  const content = await d.find(".e2e-editor-host .cm-content");
  for (let i = 0; i < count; i++) {
    await d.request("POST", d.s(`/element/${content}/value`), { text: TYPED[i % TYPED.length] });
  }
}

async function measureTyping(d, leaveOut, keystrokes) {
  await mountNote(d, leaveOut);
  await typeAt(d, "end", 10, "warm-up");
  await typeAt(d, "end", keystrokes / 2, "end");
  await typeAt(d, "middle", keystrokes / 2, "middle");
  // the last frames land after the last key
  await new Promise((r) => setTimeout(r, 1000));
  const figures = await d.exec(
    `const v = ${A}.view();
     const k = window.__benchKeystrokes;
     return { latencies: [...(k.end ?? []), ...(k.middle ?? [])], lines: v.state.doc.lines };`,
  );
  await d.exec(`${A}.unmount(); return true;`);
  return figures;
}

// The two editors take turns, so a busy machine weighs on both alike.
const ROUNDS = 3;

export function keystrokeSuite({ keystrokes, figures }) {
  return {
    name: "ui-bench-keystroke",
    async run({ launch }) {
      await launch(async (d) => {
        const full = { latencies: [], lines: 0 };
        const base = { latencies: [], lines: 0 };
        const perRound = Math.max(2, Math.round(keystrokes / ROUNDS / 2) * 2);
        // a first mount warms the engine up for both and is not counted
        await measureTyping(d, [], 20);
        for (let round = 0; round < ROUNDS; round++) {
          // the order changes every round, so neither always goes first
          for (const which of round % 2 ? [base, full] : [full, base]) {
            const f = await measureTyping(d, which === full ? [] : PREVIEW_PIECES, perRound);
            which.latencies.push(...f.latencies);
            which.lines = f.lines;
          }
        }
        figures.keystroke = full;
        figures.keystrokeWithoutPreview = base;
      });
    },
  };
}

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

export function reportKeystrokes(figures, bench, ratio) {
  const k = figures.keystroke;
  const base = figures.keystrokeWithoutPreview;
  if (!k?.latencies.length || !base?.latencies.length) throw new Error("the editor's keystrokes could not be measured");
  bench("keystroke_note_lines", k.lines, "count");
  bench("keystroke_count", k.latencies.length, "count");
  bench("keystroke_p50_ms", percentile(k.latencies, 50), "ms");
  bench("keystroke_p95_ms", percentile(k.latencies, 95), "ms");
  bench("keystroke_without_preview_p95_ms", percentile(base.latencies, 95), "ms");
  ratio("keystroke_p95_vs_without_preview", percentile(k.latencies, 95) / percentile(base.latencies, 95));
}
