// Search, backlinks and the graph in the real program over a real vault:
// Ctrl+F finds a note by a word with its match marked and the note's own
// markup shown as text, Enter opens it; the backlinks panel lists the notes
// linking to the open note; Ctrl+G opens the graph and a click on a node
// opens its note.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { chord, clickAt, KEY } from "../harness.mjs";

export const name = "search-graph";

const { CONTROL, ENTER } = KEY;

export async function run({ launch, check, expect, waitFor, sleep, tempDir }) {
  const vault = join(tempDir("vaults"), "Links");
  mkdirSync(join(vault, "more"), { recursive: true });
  writeFileSync(join(vault, "alpha.md"), "# Alpha\n\nThe <b>walrus</b> sings of [[Beta]].\n");
  writeFileSync(join(vault, "Beta.md"), "# Beta\n\nBack to [[alpha]].\n");
  writeFileSync(join(vault, "more", "gamma.md"), "# Gamma\n\nAlso [[Beta|the second]].\n");

  await launch(async (d) => {
    const act = (script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
    const openPath = () => act("return s().openNote?.path ?? null;");
    const blur = () => d.exec("document.activeElement?.blur?.(); document.body.focus();");

    await act(`await s().openLocalVault(args[0]);`, vault);
    await waitFor(() => act("return s().titles.length === 3;"), 10000, "the vault's three notes in the index");
    await waitFor(() => d.findAll(".search-btn").then((x) => x.length > 0), 10000, "the vault layout");

    await check("Ctrl+F finds a note by a word, marks the match and shows the note's markup as text", async () => {
      await blur();
      await chord(d, CONTROL, "f");
      await waitFor(() => d.findAll(".search-box").then((x) => x.length > 0), 5000, "the search dialog");
      const focused = await d.exec("return document.activeElement?.classList.contains('search-box');");
      expect(focused, "the search box does not have the focus");
      await d.request("POST", d.s(`/element/${await d.find(".search-box")}/value`), { text: "walrus" });
      await waitFor(() => d.findAll(".search-result").then((x) => x.length > 0), 5000, "a hit");
      const hit = await d.exec(
        "const r = document.querySelector('.search-result'); return { title: r.querySelector('.search-title').textContent, html: r.querySelector('.search-snippet').innerHTML, text: r.querySelector('.search-snippet').textContent, bold: !!r.querySelector('.search-snippet b') };",
      );
      expect(hit.title === "Alpha", `hit title ${hit.title}`);
      expect(hit.html.includes("<mark>walrus</mark>"), `snippet ${hit.html}`);
      expect(hit.text.includes("<b>") && !hit.bold, `the note's markup became markup: ${hit.html}`);
    });

    await check("Enter opens the hit and closes the dialog", async () => {
      await d.pressKey(ENTER);
      await d.request("DELETE", d.s("/actions")).catch(() => {});
      await waitFor(() => openPath().then((p) => p === "alpha.md"), 5000, "alpha.md open");
      await waitFor(() => d.findAll(".search-modal").then((x) => x.length === 0), 3000, "the dialog gone");
    });

    await check("the backlinks panel lists the notes that link to the open note", async () => {
      await act(`await s().openNoteByPath("Beta.md");`);
      await waitFor(() => act("return s().backlinks.length === 2;"), 5000, "Beta's backlinks in the store");
      const header = await d.find(".backlinks-panel .panel-header");
      await waitFor(() => d.text(header).then((t) => /Backlinks\s*2/.test(t)), 3000, "the badge of 2");
      await d.click(header);
      await waitFor(() => d.findAll(".backlink").then((x) => x.length === 2), 3000, "two entries");
      const rows = await d.exec("return [...document.querySelectorAll('.backlink')].map((b) => [b.querySelector('.backlink-title').textContent, b.querySelector('.backlink-text')?.textContent ?? null]);");
      const titles = rows.map((r) => r[0]).sort();
      expect(JSON.stringify(titles) === JSON.stringify(["Alpha", "Gamma"]), `entries ${JSON.stringify(rows)}`);
    });

    await check("Ctrl+G opens the graph and a click on a node opens its note", async () => {
      await blur();
      await chord(d, CONTROL, "g");
      await waitFor(() => d.findAll(".graph-view").then((x) => x.length > 0), 5000, "the graph view");
      await waitFor(
        () => d.exec("return window.__CORVELLE_GRAPH__?.snapshot().visibleCount === 3 && !window.__CORVELLE_GRAPH__.snapshot().loading;"),
        8000,
        "three notes in the graph",
      );
      const counts = await d.text(await d.find(".graph-counts"));
      expect(counts === "3 notes · 3 links", `counts ${counts}`);
      await sleep(1500); // the intro has played
      // the WebGL view names its notes on the canvas above the scene, without a hover
      const named = await d.exec(`const g = window.__CORVELLE_GRAPH__;
        const c = document.querySelector(".graph-canvas-2d");
        const px = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        let inked = 0;
        for (let i = 3; i < px.length; i += 4) if (px[i] > 0) inked++;
        return { webgl: !document.querySelector(".graph-webgl-notice"), labels: g.labels().slice().sort(), inked };`);
      expect(named.webgl, "the graph fell back to its 2D drawing");
      expect(JSON.stringify(named.labels) === '["Alpha","Beta","Gamma"]' && named.inked > 50, `names ${JSON.stringify(named)}`);
      const p = await d.exec(
        "const r = document.querySelector('.graph-canvas-2d').getBoundingClientRect(); const q = window.__CORVELLE_GRAPH__.pointOf('more/gamma.md'); return q && { x: r.left + q.x, y: r.top + q.y };",
      );
      expect(p !== null, "no node for gamma");
      await clickAt(d, p.x, p.y);
      await waitFor(() => openPath().then((x) => x === "more/gamma.md"), 5000, "gamma open after the click");
      await waitFor(() => d.findAll(".graph-view").then((x) => x.length === 0), 3000, "the graph closed");
    });
  });
}
