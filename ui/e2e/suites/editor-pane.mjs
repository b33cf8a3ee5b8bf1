// The editor pane in the real program over a real vault and the real file
// watcher: typing reaches the file after the delay, outside writes show in
// the editor, the app's own writes do not come back, a pasted image becomes
// an attachment and an embed, Ctrl+S writes at once, and HTML and PDF files
// preview (a script inside the HTML never runs).
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { keyChord, KEY } from "../harness.mjs";
import { tinyPdf } from "../tinyPdf.mjs";

export const name = "editor-pane";

const { CONTROL } = KEY;


// 1×1 red PNG.
const PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

export async function run({ launch, check, expect, waitFor, sleep, tempDir }) {
  const vault = join(tempDir("vaults"), "Desk");
  mkdirSync(join(vault, "site"), { recursive: true });
  writeFileSync(join(vault, "today.md"), "# Today\n\nfirst line\n");
  writeFileSync(join(vault, "other.md"), "# Other\n");
  writeFileSync(join(vault, "site", "page.html"), '<h1 id="t">Static page</h1><script>parent.postMessage("script ran", "*")</script>');
  writeFileSync(join(vault, "paper.pdf"), tinyPdf());
  const file = (rel) => readFileSync(join(vault, rel), "utf8");

  await launch(async (d) => {
    const act = (script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
    const pane = (expr) => d.exec(`const p = window.__CORVELLE_EDITOR_PANE__; return ${expr};`);
    const editorText = () => pane("p.text()");
    const toEnd = () =>
      d.exec(`const v = window.__CORVELLE_EDITOR_PANE__.editor(); v.dispatch({ selection: { anchor: v.state.doc.length } }); v.focus();`);
    const type = async (text) => {
      const el = await d.find(".editor-host .cm-content");
      await d.request("POST", d.s(`/element/${el}/value`), { text });
    };
    const openNote = async (path) => {
      await act(`await s().openNoteByPath(args[0]);`, path);
    };

    await act(`await s().openLocalVault(args[0]);`, vault);
    await openNote("today.md");
    await waitFor(() => editorText().then((t) => t === "# Today\n\nfirst line\n"), 10000, "the note in the editor");

    await check("typing reaches the file after the delay, not before", async () => {
      await toEnd();
      await type("typed");
      const soon = file("today.md");
      await waitFor(() => file("today.md").endsWith("first line\ntyped"), 3000, "the typed text on disk");
      expect(!soon.includes("typed"), "the file changed before the delay");
    });

    await check("the app's own write is not taken back in", async () => {
      await sleep(1200); // the watcher's report and the ingest delay have passed
      const before = await pane("p.bridgeStats()");
      await sleep(1200);
      const after = await pane("p.bridgeStats()");
      expect(after.observed === before.observed, `updates ${before.observed} → ${after.observed}`);
      expect(after.text === file("today.md"), "editor and file differ");
    });

    await check("typing through several writes and their reports loses nothing", async () => {
      await toEnd();
      for (const chunk of [" one", " two", " three", " four"]) {
        await type(chunk);
        await sleep(380); // a write lands, its report arrives while the next typing waits
      }
      await waitFor(() => file("today.md").endsWith("typed one two three four"), 4000, "all chunks on disk");
      await sleep(1000);
      const text = await editorText();
      expect(text.endsWith("typed one two three four"), `editor ${JSON.stringify(text)}`);
    });

    await check("an outside write shows in the editor", async () => {
      writeFileSync(join(vault, "today.md"), file("today.md") + "\nfrom outside\n");
      await waitFor(() => editorText().then((t) => t.endsWith("from outside\n")), 5000, "the outside change in the editor");
    });

    await check("Ctrl+S writes the typing at once", async () => {
      await toEnd();
      await type("saved-now");
      const t0 = Date.now();
      await d.request("POST", d.s("/actions"), { actions: [keyChord(CONTROL, "s")] });
      // polled tightly: without the flush the write comes 300 ms after the last key
      let took = -1;
      while (Date.now() - t0 < 2000) {
        if (file("today.md").endsWith("saved-now")) {
          took = Date.now() - t0;
          break;
        }
        await sleep(3);
      }
      expect(took >= 0, "the text was never written");
      expect(took < 150, `written ${took} ms after Ctrl+S`);
    });

    await check("a pasted image becomes an attachment file and an embed", async () => {
      await toEnd();
      const result = await d.execAsync(
        `const bytes = Uint8Array.from(atob(args[0]), (c) => c.charCodeAt(0));
         const dt = new DataTransfer();
         dt.items.add(new File([bytes], "red dot.png", { type: "image/png" }));
         const ev = new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true });
         document.querySelector(".editor-host .cm-content").dispatchEvent(ev);
         return ev.defaultPrevented;`,
        PNG.toString("base64"),
      );
      expect(result === true, "the paste was not taken");
      const name = `${createHash("sha256").update(PNG).digest("hex").slice(0, 16)}.png`;
      await waitFor(() => existsSync(join(vault, "attachments", name)), 5000, `attachments/${name}`);
      expect(readFileSync(join(vault, "attachments", name)).equals(PNG), "the stored bytes differ");
      await waitFor(() => editorText().then((t) => t.includes(`![red dot](/attachments/${name})`)), 3000, "the embed");
      await waitFor(() => file("today.md").includes(`![red dot](/attachments/${name})`), 3000, "the embed on disk");
      expect(readdirSync(join(vault, "attachments")).length === 1, "more than one attachment");
      // the same picture again: the same file, the same link
      await d.exec(
        `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const dt = new DataTransfer();
         dt.items.add(new File([bytes], "red dot.png", { type: "image/png" }));
         document.querySelector(".editor-host .cm-content").dispatchEvent(new ClipboardEvent("paste", { clipboardData: dt, bubbles: true, cancelable: true }));`,
        PNG.toString("base64"),
      );
      await waitFor(() => editorText().then((t) => t.split(`![red dot](/attachments/${name})`).length === 3), 3000, "the second embed");
      expect(readdirSync(join(vault, "attachments")).length === 1, "a second attachment file");
    });

    await check("a dropped image is stored and embedded where it lands", async () => {
      const gif = Buffer.from("R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==", "base64");
      const taken = await d.exec(
        `const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
         const dt = new DataTransfer();
         dt.items.add(new File([bytes], "pixel.gif", { type: "image/gif" }));
         const line = [...document.querySelectorAll(".editor-host .cm-line")].find((l) => l.textContent === "first line");
         const r = line.getBoundingClientRect();
         const ev = new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true, clientX: r.left + 1, clientY: r.top + r.height / 2 });
         document.querySelector(".editor-host .cm-content").dispatchEvent(ev);
         return ev.defaultPrevented;`,
        gif.toString("base64"),
      );
      expect(taken === true, "the drop was not taken");
      const name = `${createHash("sha256").update(gif).digest("hex").slice(0, 16)}.gif`;
      await waitFor(() => existsSync(join(vault, "attachments", name)), 5000, `attachments/${name}`);
      await waitFor(() => editorText().then((t) => t.includes(`\n![pixel](/attachments/${name})first line\n`)), 3000, "the embed at the drop point");
    });

    await check("an HTML file previews in a sandboxed frame and its script never runs", async () => {
      await d.exec(`window.__framed = []; window.addEventListener("message", (e) => window.__framed.push(String(e.data)));`);
      await openNote("site/page.html");
      const frame = await waitFor(() => d.findAll("iframe.html-frame").then((f) => f[0] ?? null), 5000, "the HTML frame");
      expect((await d.exec(`return document.querySelector("iframe.html-frame").getAttribute("sandbox")`)) === "", "sandbox");
      await d.request("POST", d.s("/frame"), { id: { "element-6066-11e4-a52e-4f735466cecf": frame } });
      const heading = await waitFor(
        () => d.exec(`const h = document.getElementById("t"); return h ? h.textContent : null`).catch(() => null),
        5000,
        "the page inside the frame",
      );
      await d.request("POST", d.s("/frame/parent"), {});
      expect(heading === "Static page", `heading ${heading}`);
      await sleep(500);
      const framed = await d.exec(`return window.__framed`);
      expect(framed.length === 0, `the frame's script ran: ${JSON.stringify(framed)}`);
    });

    await check("a PDF previews in the web view's own viewer inside a frame", async () => {
      await openNote("paper.pdf");
      const frame = await waitFor(() => d.findAll("iframe.file-preview-frame").then((f) => f[0] ?? null), 5000, "the PDF frame");
      await d.request("POST", d.s("/frame"), { id: { "element-6066-11e4-a52e-4f735466cecf": frame } });
      const inner = await waitFor(
        () =>
          d
            .exec(
              `const f = document.querySelector("iframe, embed"); return f ? (f.src || f.getAttribute("src") || f.tagName) : (document.body ? document.body.innerHTML.slice(0, 200) : null)`,
            )
            .catch(() => null),
        8000,
        "the viewer inside the frame",
      );
      expect(/^webkit-pdfjs-viewer:/.test(String(inner)), `frame content ${inner}`);
      // the viewer inside lays out the document's one page
      const nested = await d.findAll("iframe");
      await d.request("POST", d.s("/frame"), { id: { "element-6066-11e4-a52e-4f735466cecf": nested[0] } });
      const pages = await waitFor(
        () => d.exec(`return document.querySelectorAll(".page").length || null`).catch(() => null),
        8000,
        "a page in the viewer",
      );
      await d.request("POST", d.s("/frame/parent"), {});
      await d.request("POST", d.s("/frame/parent"), {});
      expect(pages === 1, `pages ${pages}`);
    });
  });
}
