// Opening and saving a note in the real program over a real vault: the
// 5,000-line benchmark note is opened through the store and the editor pane
// (read, bridge open, first painted frame) against the read alone, and the
// time from the last keystroke to the file's new content on disk is taken.
// Its first opening (the document seeded from the file) is timed against the
// later ones with the app idle before each; beside it, the first opening of
// the same note in a fresh launch at once after its vault opened.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { benchNote } from "./keystrokeBench.mjs";

const S = "window.__CORVELLE_AUTOMATION__.store.getState()";
const P = "window.__CORVELLE_EDITOR_PANE__";

// Resolves once the page has run a second with no task longer than 100 ms
// (after opening the vault, after leaving a note), so that every opening is
// timed in the same state of the app; answers whether it fell idle in 15 s.
const PAGE_IDLE = `await new Promise((resolve) => {
  const end = performance.now() + 15000;
  let last = performance.now();
  let quietSince = last;
  const ch = new MessageChannel();
  ch.port1.onmessage = () => {
    const now = performance.now();
    if (now - last > 100) quietSince = now;
    last = now;
    if (now - quietSince >= 1000) resolve(true);
    else if (now > end) resolve(false);
    else setTimeout(() => ch.port2.postMessage(0), 10);
  };
  ch.port2.postMessage(0);
})`;

// Resolves after the next frame has been painted.
const AFTER_PAINT = `new Promise((r) => requestAnimationFrame(() => { const ch = new MessageChannel(); ch.port1.onmessage = r; ch.port2.postMessage(0); }))`;

// The opening of the big note from the store's call to its first painted frame.
const openMs = (d, len) =>
  d.execAsync(
    `const len = args[0];
     const t0 = performance.now();
     await ${S}.openNoteByPath("big.md");
     await new Promise((res) => {
       const tick = () => {
         const v = ${P}.editor();
         if (v && v.state.doc.length === len && !document.querySelector(".editor-skeleton")) res();
         else requestAnimationFrame(tick);
       };
       tick();
     });
     await ${AFTER_PAINT};
     return performance.now() - t0;`,
    len,
  );

export function noteOpenSuite({ runs, saves, work, figures }) {
  return {
    name: "ui-bench-note-open",
    async run({ launch, waitFor, sleep }) {
      const vault = join(work, "note-open-vault");
      mkdirSync(vault, { recursive: true });
      const { doc } = benchNote();
      writeFileSync(join(vault, "big.md"), doc);
      writeFileSync(join(vault, "small.md"), "# Small\n");
      const result = { read: [], open: [], firstOpen: null, firstOpenBusy: null, notIdle: 0, save: [], loadState: [], loadStateParse: [], sameSizeRead: [] };
      const idle = async (d) => {
        if (!(await d.execAsync(`return ${PAGE_IDLE};`))) result.notIdle++;
      };
      // The same first opening at once after the vault opened, while the app
      // is still busy with it: shown beside, no bound.
      const busyVault = join(work, "note-open-busy-vault");
      mkdirSync(busyVault, { recursive: true });
      writeFileSync(join(busyVault, "big.md"), doc);
      await launch(async (d) => {
        await d.execAsync(`await ${S}.openLocalVault(args[0]);`, busyVault);
        result.firstOpenBusy = await openMs(d, doc.length);
      });
      await launch(async (d) => {
        await d.execAsync(`await ${S}.openLocalVault(args[0]);`, vault);
        const leave = async () => {
          await d.execAsync(`await ${S}.openNoteByPath("small.md");`);
          await waitFor(() => d.exec(`const v = ${P}.editor(); return !!v && v.state.doc.length < 100;`), 10000, "the small note");
          await idle(d);
        };
        for (let i = 0; i < runs; i++) {
          result.read.push(
            await d.execAsync(
              `const t0 = performance.now();
               await window.__CORVELLE_IPC__.invoke("read_note", { path: "big.md", expectedEpoch: null });
               return performance.now() - t0;`,
            ),
          );
        }
        // the first opening seeds the note's document from the file; later ones load it from the store
        await idle(d);
        result.warmed = await d.exec(`return performance.getEntriesByName("editor-warmed").length > 0;`);
        result.firstOpen = await openMs(d, doc.length);
        for (let i = 0; i < runs; i++) {
          await leave();
          result.open.push(await openMs(d, doc.length));
        }

        // The stored document's load alone, the largest step of a reopening,
        // and beside it what its answer's size costs the page by itself: the
        // same text parsed, and read_note of a note whose answer is as long
        // (the transport of that many bytes with next to nothing to parse).
        result.loadStateBytes = await d.execAsync(
          `const meta = await window.__CORVELLE_IPC__.invoke("get_note_meta", { path: "big.md" });
           const state = await window.__CORVELLE_IPC__.invoke("load_yjs_state", { docId: meta.id, expectedEpoch: null });
           return JSON.stringify(state).length;`,
        );
        writeFileSync(join(vault, "same-size.md"), "x".repeat(result.loadStateBytes - 2));
        await sleep(500);
        for (let i = 0; i < runs; i++) {
          const f = await d.execAsync(
            `const ipc = window.__CORVELLE_IPC__;
             const meta = await ipc.invoke("get_note_meta", { path: "big.md" });
             let t0 = performance.now();
             const state = await ipc.invoke("load_yjs_state", { docId: meta.id, expectedEpoch: null });
             const load = performance.now() - t0;
             const text = JSON.stringify(state);
             t0 = performance.now();
             JSON.parse(text);
             const parse = performance.now() - t0;
             t0 = performance.now();
             const same = await ipc.invoke("read_note", { path: "same-size.md", expectedEpoch: null });
             const sameSize = performance.now() - t0;
             if (same.length + 2 !== text.length) throw new Error("the same-size note is not as long as the answer");
             return { load, parse, sameSize };`,
          );
          result.loadState.push(f.load);
          result.loadStateParse.push(f.parse);
          result.sameSizeRead.push(f.sameSize);
        }

        // From the keystroke's input event to the new content on disk.
        await d.exec(
          `const v = ${P}.editor();
           v.dispatch({ selection: { anchor: v.state.doc.length }, scrollIntoView: true });
           v.focus();
           window.__lastInputAt = 0;
           v.contentDOM.addEventListener("beforeinput", (e) => { window.__lastInputAt = performance.timeOrigin + e.timeStamp; }, true);`,
        );
        const content = await d.find(".editor-host .cm-content");
        for (let i = 0; i < saves; i++) {
          const mark = `z${i}`;
          await d.request("POST", d.s(`/element/${content}/value`), { text: mark });
          let seenAt = 0;
          const end = Date.now() + 5000;
          while (Date.now() < end) {
            if (readFileSync(join(vault, "big.md"), "utf8").endsWith(mark)) {
              seenAt = Date.now();
              break;
            }
            await sleep(2);
          }
          if (!seenAt) throw new Error("the typed text never reached the file");
          const typedAt = await d.exec(`return window.__lastInputAt;`);
          result.save.push(seenAt - typedAt);
          await sleep(400);
        }
      });
      figures.noteOpen = result;
    },
  };
}

export function reportNoteOpen(figures, bench, ratio, median) {
  const r = figures.noteOpen;
  bench("read_note_ms", median(r.read), "ms");
  bench("open_note_first_ms", r.firstOpen, "ms");
  bench("open_note_ms", median(r.open), "ms");
  ratio("open_note_first_vs_open", r.firstOpen / median(r.open));
  bench("open_note_first_busy_ms", r.firstOpenBusy, "ms");
  ratio("open_note_first_busy_vs_open", r.firstOpenBusy / median(r.open));
  if (!r.warmed) console.error("bench/ui: the first opening came before the editor had been warmed");
  if (r.notIdle) console.error(`bench/ui: the page did not fall idle before ${r.notIdle} of the openings`);
  ratio("open_note_vs_read_note", median(r.open) / median(r.read));
  bench("open_note_load_state_ms", median(r.loadState), "ms");
  bench("open_note_load_state_answer_bytes", r.loadStateBytes, "bytes");
  bench("open_note_load_state_parse_ms", median(r.loadStateParse), "ms");
  bench("read_note_same_size_ms", median(r.sameSizeRead), "ms");
  ratio("load_state_vs_same_size_read", median(r.loadState) / median(r.sameSizeRead));
  bench("save_after_idle_ms", median(r.save), "ms");
  bench("save_after_idle_max_ms", Math.max(...r.save), "ms");
}
