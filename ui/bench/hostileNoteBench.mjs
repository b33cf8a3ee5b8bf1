// Opening notes shaped to stall an editor (see e2e/hostileNotes.mjs) in the
// real engine: the whole note editor against a bare CodeMirror (no
// extensions) opening the same text, turn about, in one launch, and against
// a bare one that only wraps lines as the editor does. After each
// opening a bridge call must answer: the time it takes shows whether the
// page was left busy.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { hostileNotes } from "../e2e/hostileNotes.mjs";

const A = "window.__CORVELLE_AUTOMATION__.editor";

// Mounts the note kept in the page under `name` and returns the time to the
// first painted frame, then the time a bridge call then takes to answer.
async function openOnce(d, name, leaveOut) {
  return d.execAsync(
    `const t0 = performance.now();
     ${A}.mount(window.__hostileNotes[args[0]], { width: 1100, height: 900, leaveOut: args[1] });
     await new Promise((r) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = r; ch.port2.postMessage(0); }));
     const t1 = performance.now();
     await window.__CORVELLE_IPC__.invoke("get_note_meta", { path: "note.md" });
     const answer = performance.now() - t1;
     ${A}.unmount();
     return { open: t1 - t0, answer };`,
    name,
    leaveOut,
  );
}

export function hostileNoteSuite({ rounds, figures }) {
  return {
    name: "ui-bench-hostile-notes",
    async run({ launch }) {
      const vault = mkdtempSync(join(tmpdir(), "corvelle-bench-hostile-"));
      writeFileSync(join(vault, "note.md"), "# Note\n");
      try {
        await launch(async (d) => {
          await d.execAsync(`await window.__CORVELLE_AUTOMATION__.store.getState().openLocalVault(args[0]);`, vault);
          const all = await d.exec(`return ${A}.pieceNames();`);
          const notes = hostileNotes();
          const result = {};
          for (const [name, text] of Object.entries(notes)) {
            await d.exec(`(window.__hostileNotes ??= {})[arguments[0]] = arguments[1]; return true;`, name, text);
            result[name] = { editor: [], bare: [], wrapped: [], answers: [] };
            // a first opening of each warms the engine up and is not counted
            await openOnce(d, name, all);
            for (let round = 0; round < rounds; round++) {
              // the order turns every round, so none always goes first; the
              // third is bare CodeMirror with only the line wrapping the
              // editor needs, the floor that wrapping itself sets
              const kinds = [["editor", []], ["bare", all], ["wrapped", all.filter((p) => p !== "lineWrapping")]];
              const order = round % 2 ? [...kinds].reverse() : kinds;
              for (const [kind, leaveOut] of order) {
                const f = await openOnce(d, name, leaveOut);
                result[name][kind].push(f.open);
                if (kind === "editor") result[name].answers.push(f.answer);
              }
            }
            await d.exec(`delete window.__hostileNotes[arguments[0]]; return true;`, name);
          }
          figures.hostile = result;
        });
      } finally {
        rmSync(vault, { recursive: true, force: true });
      }
    },
  };
}

export function reportHostileNotes(figures, bench, ratio, median) {
  const r = figures.hostile;
  let highest = 0;
  for (const [name, f] of Object.entries(r)) {
    bench(`open_${name}_ms`, median(f.editor), "ms");
    bench(`open_${name}_bare_ms`, median(f.bare), "ms");
    ratio(`open_${name}_vs_bare`, median(f.editor) / median(f.bare));
    bench(`open_${name}_bare_wrapped_ms`, median(f.wrapped), "ms");
    ratio(`open_${name}_vs_bare_wrapped`, median(f.editor) / median(f.wrapped));
    highest = Math.max(highest, ...f.answers);
  }
  bench("hostile_answer_ms", highest, "ms");
}
