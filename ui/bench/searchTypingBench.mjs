// Typing into the search dialog of the real program over a real vault of
// `notes` notes: the word is typed as key presses through the driver, and the
// page notes the time of the last input and of the first frame painted after
// the dialog shows that word's hits. The dialog waits its debounce after the
// last key, so the figure includes it.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chord, KEY } from "../e2e/harness.mjs";

const S = "window.__CORVELLE_AUTOMATION__.store.getState()";

// Every note holds a few common words and one of WORDS, so each word is found
// in about a seventh of the vault.
const WORDS = ["harbor", "lantern", "meadow", "quarry", "saddle", "thistle", "walnut"];

function writeVault(root, notes) {
  for (let i = 0; i < notes; i++) {
    const folder = join(root, `area-${String(Math.floor(i / 100)).padStart(3, "0")}`);
    if (i % 100 === 0) mkdirSync(folder, { recursive: true });
    const word = WORDS[i % WORDS.length];
    writeFileSync(
      join(folder, `note-${i}.md`),
      `# Note ${i}\n\nA plain paragraph about item ${i}, with the ${word} in it.\n\nMore words follow here, ${i % 13} of them.\n`,
    );
  }
}

// Page script: calls back with the time once the next frame has been painted
// (a message queued from the frame's callback runs after its paint).
const AFTER_PAINT = `
  const afterPaint = (done) => requestAnimationFrame(() => {
    const ch = new MessageChannel();
    ch.port1.onmessage = () => done(performance.now());
    ch.port2.postMessage(0);
  });`;

// Installed before the word is typed: stamps every input of the search box,
// and resolves with the time of the first frame painted after a hit whose
// snippet marks `word` is in the list.
const WATCH = `${AFTER_PAINT}
  const word = arguments[0];
  const box = document.querySelector(".search-box");
  const state = { lastInput: 0, shown: 0, painted: 0 };
  window.__searchTyping = state;
  box.addEventListener("input", () => { state.lastInput = performance.now(); });
  const shows = () => [...document.querySelectorAll(".search-result .search-snippet mark")]
    .some((m) => m.textContent.toLowerCase() === word);
  const observer = new MutationObserver(() => {
    if (state.painted || !shows() || box.value !== word) return;
    observer.disconnect();
    state.shown = performance.now();
    afterPaint((t) => { state.painted = t; });
  });
  observer.observe(document.querySelector(".search-modal"), { childList: true, subtree: true, characterData: true });
  return true;`;

// The floor: the same engine painting the same hits in the same dialog with
// no query. A word without hits is typed into a fresh dialog, so the dialog,
// its caret and its "No matches" are as while an answer is awaited; at the
// debounce a frame is asked for, as the dialog does when it sends a query,
// and at the debounce plus the query alone a copy of the first hits a run
// showed goes in as a list of its own. The time from there to the first
// frame painted after is taken the same way.
const NO_HITS_WORD = "zqxvjk";
const STAMP_INPUTS = `
  window.__searchFloor = { lastInput: 0 };
  document.querySelector(".search-box").addEventListener("input", () => { window.__searchFloor.lastInput = performance.now(); });
  return true;`;
const FIXED_LIST = `${AFTER_PAINT}
  const [html, queryMs] = args;
  const modal = document.querySelector(".search-modal");
  const at = (t) => new Promise((r) => setTimeout(r, Math.max(0, window.__searchFloor.lastInput + t - performance.now())));
  await at(180);
  requestAnimationFrame(() => {});
  await at(180 + queryMs);
  const list = document.createElement("ul");
  list.className = "search-results";
  list.innerHTML = html;
  const t0 = performance.now();
  modal.appendChild(list);
  const ms = await new Promise((resolve) => afterPaint((t) => resolve(t - t0)));
  list.remove();
  return ms;`;

export function searchTypingSuite({ notes, runs, work, figures }) {
  return {
    name: "ui-bench-search-typing",
    async run({ launch, waitFor, sleep }) {
      const vault = join(work, "search-vault");
      writeVault(vault, notes);
      const typingMs = [];
      const shownMs = [];
      const queryMs = [];
      const fixedListMs = [];
      const shownHits = [];
      await launch(async (d) => {
        await d.request("POST", d.s("/timeouts"), { script: 900000 });
        await d.execAsync(`await ${S}.openLocalVault(args[0]);`, vault);
        await waitFor(() => d.exec(`return ${S}.titles.length === ${notes};`), 600000, "the vault's notes in the index");
        await waitFor(() => d.findAll(".search-btn").then((x) => x.length > 0), 10000, "the vault layout");
        for (let i = 0; i < runs; i++) {
          const word = WORDS[i % WORDS.length];
          await d.exec("document.activeElement?.blur?.(); document.body.focus();");
          await chord(d, KEY.CONTROL, "f");
          await waitFor(() => d.findAll(".search-box").then((x) => x.length > 0), 5000, "the search dialog");
          await d.exec(WATCH, word);
          await d.request("POST", d.s(`/element/${await d.find(".search-box")}/value`), { text: word });
          await waitFor(() => d.exec("return window.__searchTyping.painted > 0;"), 10000, `the hits of ${word}`);
          const t = await d.exec("const s = window.__searchTyping; return [s.painted - s.lastInput, s.shown - s.lastInput];");
          typingMs.push(t[0]);
          shownMs.push(t[1]);
          const firstHits = await d.exec(
            `return [...document.querySelectorAll(".search-result")].slice(0, 13).map((li) => li.outerHTML).join("");`,
          );
          await d.pressKey("\uE00C"); // Escape closes the dialog
          await d.request("DELETE", d.s("/actions")).catch(() => {});
          await waitFor(() => d.findAll(".search-modal").then((x) => x.length === 0), 5000, "the dialog closed");
          await sleep(300);
          // the same word asked of the core alone, through the bridge
          queryMs.push(
            await d.execAsync(
              `const t0 = performance.now();
               await window.__CORVELLE_IPC__.invoke("search_notes", { query: args[0] });
               return performance.now() - t0;`,
              word,
            ),
          );
          shownHits.push(firstHits);
        }
        // after the words, so they are typed as long after the vault opened as before
        for (let i = 0; i < runs; i++) {
          await d.exec("document.activeElement?.blur?.(); document.body.focus();");
          await chord(d, KEY.CONTROL, "f");
          await waitFor(() => d.findAll(".search-box").then((x) => x.length > 0), 5000, "the search dialog");
          await d.exec(STAMP_INPUTS);
          await d.request("POST", d.s(`/element/${await d.find(".search-box")}/value`), { text: NO_HITS_WORD });
          fixedListMs.push(await d.execAsync(FIXED_LIST, shownHits[i], queryMs[i]));
          await d.pressKey("\uE00C");
          await d.request("DELETE", d.s("/actions")).catch(() => {});
          await waitFor(() => d.findAll(".search-modal").then((x) => x.length === 0), 5000, "the dialog closed");
          await sleep(300);
        }
      });
      figures.searchTyping = { notes, typingMs, shownMs, queryMs, fixedListMs };
    },
  };
}

export function reportSearchTyping(figures, bench, ratio, median) {
  const t = figures.searchTyping;
  bench("search_typing_notes", t.notes, "count");
  bench("search_typing_ms", median(t.typingMs), "ms");
  ratio("search_typing_vs_target", median(t.typingMs) / (180 + 30));
  bench("search_typing_hits_shown_ms", median(t.shownMs), "ms");
  bench("search_typing_query_alone_ms", median(t.queryMs), "ms");
  bench("search_typing_fixed_list_paint_ms", median(t.fixedListMs), "ms");
  const floor = 180 + median(t.queryMs) + median(t.fixedListMs);
  bench("search_typing_floor_ms", floor, "ms");
  ratio("search_typing_vs_floor", median(t.typingMs) / floor);
}
