// Notes from anyone in the real program over a real vault: a PDF embed
// frames only a PDF of the vault (never the app's own page, whatever the
// address ends in), and notes shaped to stall the editor (see
// ../hostileNotes.mjs) open, leave the page answering, and take a key typed
// at their end to the file, the rest of their text unchanged.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { performActions } from "../harness.mjs";
import { hostileNotes } from "../hostileNotes.mjs";
import { tinyPdf } from "../tinyPdf.mjs";

export const name = "hostile-notes";


const EMBEDS = [
  "![app](corvelle://localhost/index.html#.pdf)",
  "![query](corvelle://localhost/index.html?x=.pdf)",
  "![data](data:text/html;base64,PGgxPng8L2gxPg==#.pdf)",
  "![paper](paper.pdf)",
].join("\n\n");

export async function run({ launch, check, expect, waitFor, sleep, tempDir }) {
  const vault = join(tempDir("vaults"), "Hostile");
  mkdirSync(vault, { recursive: true });
  writeFileSync(join(vault, "paper.pdf"), tinyPdf());
  writeFileSync(join(vault, "embeds.md"), `${EMBEDS}\n\nend\n`);
  const notes = hostileNotes();
  for (const [note, text] of Object.entries(notes)) writeFileSync(join(vault, `${note}.md`), text);
  const file = (rel) => readFileSync(join(vault, rel), "utf8");

  await launch(async (d) => {
    const act = (script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
    const openNote = (path) => act(`await s().openNoteByPath(args[0]);`, path);
    const editorLength = () => d.exec(`const v = window.__CORVELLE_EDITOR_PANE__.editor(); return v ? v.state.doc.length : -1;`);
    // A bridge call's time to answer, in ms.
    const answerMs = () =>
      d.execAsync(
        `const t0 = performance.now();
         await window.__CORVELLE_IPC__.invoke("get_note_meta", { path: "embeds.md" });
         return performance.now() - t0;`,
      );

    await act(`await s().openLocalVault(args[0]);`, vault);

    await check("a PDF embed frames only the vault's PDF, sandboxed, and never the app's own page", async () => {
      await openNote("embeds.md");
      await waitFor(() => editorLength().then((n) => n === file("embeds.md").length), 10000, "the note in the editor");
      // the caret on the last line, so every embed is drawn
      await d.exec(`const v = window.__CORVELLE_EDITOR_PANE__.editor(); v.dispatch({ selection: { anchor: v.state.doc.length } });`);
      await waitFor(() => d.exec(`return document.querySelectorAll(".editor-host .cm-md-pdf-frame").length;`), 5000, "the PDF frame");
      await sleep(1500); // what a frame would load has loaded
      const frames = await d.exec(
        `return [...document.querySelectorAll("iframe")].map((f) => {
           let app = false;
           try { app = !!(f.contentDocument && f.contentDocument.getElementById("root")); } catch {}
           return { src: f.getAttribute("src"), sandbox: f.getAttribute("sandbox"), app };
         });`,
      );
      expect(frames.every((f) => !f.app), `the app's page inside a note: ${JSON.stringify(frames)}`);
      expect(frames.length === 1, `frames ${JSON.stringify(frames)}`);
      expect(frames[0].src === `asset://localhost/${encodeURIComponent(join(vault, "paper.pdf"))}` && frames[0].sandbox === "allow-scripts allow-same-origin", `frame ${JSON.stringify(frames[0])}`);
      const notices = await d.exec(`return [...document.querySelectorAll(".editor-host .cm-md-pdf-notice")].length;`);
      expect(notices === 3, `notices ${notices}`);
      // the web view's viewer still draws the vault's PDF inside the sandbox
      const frame = (await d.findAll(".editor-host iframe.cm-md-pdf-frame"))[0];
      await d.request("POST", d.s("/frame"), { id: { "element-6066-11e4-a52e-4f735466cecf": frame } });
      const inner = await waitFor(
        () => d.exec(`const f = document.querySelector("iframe, embed"); return f ? (f.src || f.tagName) : null`).catch(() => null),
        8000,
        "the viewer inside the frame",
      ).catch((e) => String(e.message));
      let pages = null;
      if (/^webkit-pdfjs-viewer:/.test(String(inner))) {
        const nested = await d.findAll("iframe");
        await d.request("POST", d.s("/frame"), { id: { "element-6066-11e4-a52e-4f735466cecf": nested[0] } });
        pages = await waitFor(() => d.exec(`return document.querySelectorAll(".page").length || null`).catch(() => null), 8000, "a page").catch(() => null);
        await d.request("POST", d.s("/frame/parent"), {});
      }
      await d.request("POST", d.s("/frame/parent"), {});
      expect(/^webkit-pdfjs-viewer:/.test(String(inner)), `frame content ${inner}`);
      expect(pages === 1, `pages in the viewer: ${pages}`);
    });

    for (const [note, text] of Object.entries(notes)) {
      await check(`${note}: opens, the page answers, and a key typed at its end reaches the file`, async () => {
        await openNote(`${note}.md`);
        await waitFor(() => editorLength().then((n) => n === text.length), 60000, "the note in the editor");
        const answered = await answerMs();
        expect(answered < 2000, `a bridge call took ${answered.toFixed(0)} ms`);
        await d.exec(`const v = window.__CORVELLE_EDITOR_PANE__.editor(); v.dispatch({ selection: { anchor: v.state.doc.length }, scrollIntoView: true }); v.focus();`);
        // a key pressed into the focused editor (sending keys to its element would
        // first measure an element as wide as the unwrapped line)
        await performActions(d, [{ type: "key", id: "keyboard", actions: [{ type: "keyDown", value: "z" }, { type: "keyUp", value: "z" }] }]);
        await waitFor(() => file(`${note}.md`).length === text.length + 1, 10000, "the typed key on disk");
        const saved = file(`${note}.md`);
        const want = `${text}z`;
        let at = 0;
        while (at < saved.length && saved.charCodeAt(at) === want.charCodeAt(at)) at++;
        expect(saved === want, `the saved note differs from its text and the key from ${at}: ${JSON.stringify(saved.slice(Math.max(0, at - 10), at + 20))}`);
        const again = await answerMs();
        expect(again < 2000, `after typing, a bridge call took ${again.toFixed(0)} ms`);
      });
    }
  });
}
