// The markdown editor in the real engine: a standalone editor of the
// editor's own pieces, mounted over the page through the automation handles
// (navigation goes to a recording stub): live preview blocks off and on the
// active line, task checkboxes, wikilink completion and click navigation,
// the keys the editor leaves to the app, and the HTML sanitiser.

import { chord, mouseActions, performActions, sleep } from "../harness.mjs";

export const name = "markdown-editor";

const KEY = { Enter: "\uE007", Control: "\uE009", F3: "\uE033", End: "\uE010" };

const A = "window.__CORVELLE_AUTOMATION__.editor";

const PREVIEW_DOC = [
  "# Title",
  "",
  "Intro with **bold** and [[Plan]] and a [site](https://example.org) link.",
  "",
  "> quoted",
  "> lines",
  "",
  "```js",
  "let x = 1;",
  "```",
  "",
  "***",
  "",
  "Stars [[a *b* c]] stay, [empty]() is text, ![dot](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==) and ![](files/a.b.PDF)",
  "",
  "| A | B |",
  "| --- | --- |",
  "| 1 | x \\| y |",
  "",
  '<div class="box"><b>rendered</b> html</div>',
  "",
  "```html",
  "<p>fenced html</p>",
  "```",
  "",
  "- [ ] task one",
  "- [x] task two",
  "- plain item",
  "",
  "Last line",
].join("\n");

// Wikilinks in a paragraph and in lists, an image mark before a wikilink, an
// image that loads and one that does not.
const LOOK_DOC = [
  "Para with [[Plan]] here.",
  "",
  "- item with [[Plan]] text",
  "1. numbered [[Plan]] text",
  "",
  "See ![[name.png]] here",
  "",
  "![dot](data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==) and ![missing pic](files/nowhere.png)",
  "",
  "end",
].join("\n");

const TITLES = [
  { id: "1", path: "Projects/Plan.md", title: "Plan" },
  { id: "2", path: "Planning.md", title: "Planning ahead" },
  { id: "3", path: "Other.md", title: "Other" },
];

async function sendKeys(d, elementId, text) {
  await d.request("POST", d.s(`/element/${elementId}/value`), { text });
}

// The note lies in the vault folder /v, so its relative PDF links are vault files.
const mount = (d, doc, titles = TITLES) =>
  d.exec(`${A}.mount(arguments[0], { titles: arguments[1], vault: "/v" }); return true;`, doc, titles);

const caretTo = (d, pos) =>
  d.exec(`const v = ${A}.view(); v.dispatch({ selection: { anchor: arguments[0] === -1 ? v.state.doc.length : arguments[0] } }); return true;`, pos);

const snapshot = (d) =>
  d.exec(`const host = document.querySelector(".e2e-editor-host");
    const v = ${A}.view();
    return {
      doc: v.state.doc.toString(),
      head: v.state.selection.main.head,
      lines: [...host.querySelectorAll(".cm-line")].map((l) => l.textContent),
      tables: [...host.querySelectorAll(".cm-md-table")].map((t) => [...t.querySelectorAll(".cm-md-cell")].map((c) => c.textContent)),
      html: [...host.querySelectorAll(".cm-md-html")].map((h) => h.innerHTML),
      boxes: [...host.querySelectorAll(".cm-task-checkbox")].map((b) => b.checked),
      bullets: host.querySelectorAll(".cm-bullet").length,
      wikilinks: [...host.querySelectorAll(".cm-wikilink")].map((w) => w.textContent),
      links: [...host.querySelectorAll(".cm-md-link")].map((l) => l.getAttribute("data-href")),
      search: !!host.querySelector(".cm-search"),
      images: [...host.querySelectorAll("img.cm-md-img")].map((i) => i.alt),
      lineClasses: [...host.querySelectorAll(".cm-line")]
        .map((l) => [l.textContent, [...l.classList].filter((c) => c !== "cm-line").sort().join(" ")])
        .filter(([, c]) => c),
      pdfs: [...host.querySelectorAll(".cm-md-pdf > iframe.cm-md-pdf-frame")].map((f) => [f.getAttribute("src"), f.title, f.getAttribute("sandbox")]),
      completions: [...host.querySelectorAll(".cm-tooltip-autocomplete li")].map((li) => li.textContent),
    };`);

// A snapshot once the editor has parsed the whole note and two taken 100 ms
// apart agree. A loaded machine parses the rest of a note in the background,
// later than any fixed pause.
async function settledSnapshot(d, ms = 5000) {
  const end = Date.now() + ms;
  while (!(await d.exec(`return ${A}.parsed();`)) && Date.now() < end) await sleep(50);
  let last = await snapshot(d);
  for (;;) {
    await sleep(100);
    const now = await snapshot(d);
    if (JSON.stringify(now) === JSON.stringify(last) || Date.now() > end) return now;
    last = now;
  }
}

// Scrolls the element into the editor's view and waits until its place has
// held for a few frames.
const settledInView = (d, css) =>
  d.execAsync(
    `const [css] = args;
     const v = ${A}.view();
     const el = document.querySelector(css);
     v.dispatch({ effects: v.constructor.scrollIntoView(v.posAtDOM(el), { y: "center" }) });
     const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
     let last = "", same = 0;
     for (let i = 0; i < 120 && same < 3; i++) {
       await frame();
       const r = document.querySelector(css)?.getBoundingClientRect();
       const now = r ? [r.top, r.bottom].join() : "";
       same = now && now === last ? same + 1 : 0;
       last = now;
     }
     return last;`,
    css,
  );

export async function run({ launch, check, expect, waitFor, sleep }) {
  await launch(async (d) => {
    await check("live preview: blocks render off the active lines", async () => {
      await mount(d, PREVIEW_DOC);
      await caretTo(d, -1);
      const s = await settledSnapshot(d);
      expect(JSON.stringify(s.tables) === JSON.stringify([["A", "B", "1", "x | y"]]), `tables ${JSON.stringify(s.tables)}`);
      expect(s.html.length === 2 && s.html[0].includes("<b>rendered</b>") && s.html[1].includes("fenced html"), `html ${JSON.stringify(s.html)}`);
      expect(s.lines.includes("Title"), `heading mark shown: ${JSON.stringify(s.lines.slice(0, 3))}`);
      expect(s.lines.some((l) => l.startsWith("Intro with bold and [[Plan]] and a site link.")), `inline marks: ${s.lines[2]}`);
      expect(!s.lines.some((l) => l.includes("| --- |") || l.includes("<div") || l.includes("```html") || l.includes("fenced html")), "block source shown");
      expect(JSON.stringify(s.boxes) === "[false,true]" && s.bullets === 1, `boxes ${s.boxes} bullets ${s.bullets}`);
      expect(JSON.stringify(s.wikilinks) === '["[[Plan]]","[[a *b* c]]"]', `wikilinks ${s.wikilinks}`);
      expect(s.lines.includes("Stars [[a *b* c]] stay, empty is text,  and "), `inline line: ${s.lines[4]}`);
      expect(JSON.stringify(s.images) === '["dot"]', `images ${JSON.stringify(s.images)}`);
      const classes = JSON.stringify(s.lineClasses);
      const want = JSON.stringify([
        [" quoted", "cm-blockquote"],
        [" lines", "cm-blockquote"],
        ["```js", "cm-codeblock cm-codeblock-open"],
        ["let x = 1;", "cm-codeblock"],
        ["```", "cm-codeblock cm-codeblock-close"],
        ["***", "cm-hr"],
      ]);
      expect(classes === want, `line classes ${classes}`);
      const pdf = `asset://localhost/${encodeURIComponent("/v/files/a.b.PDF")}`;
      expect(JSON.stringify(s.pdfs) === JSON.stringify([[pdf, "PDF", "allow-scripts allow-same-origin"]]), `pdfs ${JSON.stringify(s.pdfs)}`);
      expect(JSON.stringify(s.links) === '["https://example.org"]', `links ${s.links}`);
    });

    await check("live preview: a click into a table shows its source while the caret is there", async () => {
      // The table starts below the fold. It is brought into view first and
      // clicked once the editor has measured the scrolled view, not sent while
      // the view is still scrolling for it.
      await settledInView(d, ".e2e-editor-host .cm-md-table");
      await d.click(await d.find(".e2e-editor-host .cm-md-table"));
      const s = await settledSnapshot(d);
      expect(s.tables.length === 0, `table still rendered, caret on line ${await d.exec(`const v = ${A}.view(); return v.state.doc.lineAt(v.state.selection.main.head).number`)}`);
      expect(s.lines.includes("| A | B |") && s.lines.includes("| --- | --- |"), `lines ${JSON.stringify(s.lines)}`);
      expect(s.html.length === 2, "html blocks off the active line stay rendered");
      await caretTo(d, (await snapshot(d)).doc.indexOf("<div"));
      const h = await settledSnapshot(d);
      expect(h.tables.length === 1 && h.html.length === 1, `after moving: ${h.tables.length} tables, ${h.html.length} html`);
      expect(h.lines.includes('<div class="box"><b>rendered</b> html</div>'), "html block source not shown");
      await caretTo(d, h.doc.indexOf("# Title") + 3);
      const t = await settledSnapshot(d);
      expect(t.lines[0] === "# Title", `active heading: ${t.lines[0]}`);
    });

    await check("a triple click selects the whole line under the pointer", async () => {
      await d.exec(`${A}.view().dispatch({ selection: { anchor: 3 }, scrollIntoView: true }); return true;`);
      await sleep(100);
      const [x, y] = await d.exec(`const v = ${A}.view(); const c = v.coordsAtPos(3);
        return [Math.round(c.left), Math.round((c.top + c.bottom) / 2)];`);
      const click = [{ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
      // On a busy machine the three presses can arrive too far apart to count
      // as one triple click; a few tries tell that apart from a real fault.
      let sel = null;
      for (let attempt = 0; attempt < 3 && JSON.stringify(sel) !== "[0,7]"; attempt++) {
        await d.exec(`${A}.view().dispatch({ selection: { anchor: 3 } }); return true;`);
        await sleep(600);
        await performActions(d, [mouseActions([{ type: "pointerMove", origin: "viewport", x, y }, ...click, ...click, ...click])]);
        await sleep(100);
        sel = await d.exec(`const r = ${A}.view().state.selection.main; return [r.from, r.to];`);
      }
      expect(JSON.stringify(sel) === "[0,7]", `selection ${JSON.stringify(sel)}`);
    });

    await check("a task checkbox click toggles the box in the text", async () => {
      await caretTo(d, -1);
      await settledInView(d, ".e2e-editor-host .cm-task-checkbox");
      await d.click(await d.find(".e2e-editor-host .cm-task-checkbox"));
      await sleep(100);
      const s = await snapshot(d);
      expect(s.doc.includes("- [x] task one\n- [x] task two"), "first box not checked in the text");
      expect(JSON.stringify(s.boxes) === "[true,true]", `boxes ${s.boxes}`);
    });

    await check("typing in prose leaves the rest of the preview as a fresh editor draws it", async () => {
      await mount(d, PREVIEW_DOC);
      const at = await d.exec(`const v = ${A}.view(); const pos = v.state.doc.line(3).to;
        v.dispatch({ selection: { anchor: pos } }); v.focus(); return pos;`);
      const content = await d.find(".e2e-editor-host .cm-content");
      for (const ch of " more *x* and [[Other") await sendKeys(d, content, ch);
      await d.pressKey("\uE00C"); // Escape closes the completion list
      const typed = await settledSnapshot(d);
      expect(typed.doc.slice(at, at + 25) === " more *x* and [[Other]] l" || typed.doc.includes(" more *x* and [[Other]]"), `typed ${JSON.stringify(typed.doc.slice(at - 5, at + 30))}`);
      await d.exec(`const doc = ${A}.view().state.doc.toString(); const head = ${A}.view().state.selection.main.head;
        ${A}.mount(doc, { vault: "/v" }); ${A}.view().dispatch({ selection: { anchor: head } }); return true;`);
      const fresh = await settledSnapshot(d);
      // Each editor draws its own viewport, which can end a line or two apart
      // on the note's last lines; the lines both drew must agree.
      const both = Math.min(typed.lines.length, fresh.lines.length);
      expect(both >= Math.max(typed.lines.length, fresh.lines.length) - 2, `drawn lines ${typed.lines.length} and ${fresh.lines.length}`);
      [typed.lines, fresh.lines] = [typed.lines.slice(0, both), fresh.lines.slice(0, both)];
      for (const key of ["lines", "tables", "html", "boxes", "bullets", "wikilinks", "links", "images", "pdfs"]) {
        expect(JSON.stringify(typed[key]) === JSON.stringify(fresh[key]), `${key}: ${JSON.stringify(typed[key])} ≠ ${JSON.stringify(fresh[key])}`);
      }
    });

    await check("list text is body text, marks take the accent, wikilinks look alike everywhere", async () => {
      await mount(d, LOOK_DOC);
      await caretTo(d, -1);
      await settledSnapshot(d);
      const look = await d.exec(`const host = document.querySelector(".e2e-editor-host");
        const probe = (value) => { const el = document.createElement("span"); el.style.color = value; host.appendChild(el);
          const c = getComputedStyle(el).color; el.remove(); return c; };
        const accent = probe("var(--accent)"), body = probe("var(--text-primary)");
        const lines = [...host.querySelectorAll(".cm-line")];
        const lineOf = (start) => lines.find((l) => l.textContent.startsWith(start));
        // the colour and underline each piece of text is drawn with
        const textLook = (line, test) => {
          const out = [];
          const walk = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
          for (let n = walk.nextNode(); n; n = walk.nextNode()) {
            if (!n.textContent.trim() || !test(n)) continue;
            let underline = false;
            for (let el = n.parentElement; el && el !== line.parentElement; el = el.parentElement)
              if (getComputedStyle(el).textDecorationLine.includes("underline")) underline = true;
            out.push([n.textContent, getComputedStyle(n.parentElement).color === accent ? "accent" : getComputedStyle(n.parentElement).color === body ? "body" : getComputedStyle(n.parentElement).color, underline]);
          }
          return out;
        };
        const inLink = (n) => !!n.parentElement.closest(".cm-wikilink");
        return {
          paragraphLinks: textLook(lineOf("Para"), inLink),
          listLinks: textLook(lineOf("•"), inLink),
          numberedLinks: textLook(lineOf("1."), inLink),
          listText: textLook(lineOf("•"), (n) => !inLink(n) && !n.parentElement.closest(".cm-bullet")),
          numberedText: textLook(lineOf("1."), (n) => !inLink(n)),
          bullet: getComputedStyle(host.querySelector(".cm-bullet")).color === accent,
          embed: lineOf("See")?.textContent,
        };`);
      const plainAccent = (parts) => parts.length > 0 && parts.every(([, colour, underline]) => colour === "accent" && !underline);
      for (const key of ["paragraphLinks", "listLinks", "numberedLinks"]) {
        expect(plainAccent(look[key]), `${key}: ${JSON.stringify(look[key])}`);
      }
      expect(look.listText.length && look.listText.every(([, c]) => c === "body"), `list text ${JSON.stringify(look.listText)}`);
      const [mark, ...rest] = look.numberedText;
      expect(mark?.[0].trim() === "1." && mark[1] === "accent", `numbered mark ${JSON.stringify(mark)}`);
      expect(rest.length && rest.every(([, c]) => c === "body"), `numbered text ${JSON.stringify(rest)}`);
      expect(look.bullet, "bullet not in the accent");
      expect(look.embed === "See ![[name.png]] here", `embed line ${JSON.stringify(look.embed)}`);
    });

    await check("an image that does not load shows its text and target in a placeholder", async () => {
      const missing = await waitFor(
        () => d.exec(`const m = document.querySelector(".e2e-editor-host .cm-md-img-missing");
          return m && { text: m.textContent, title: m.title, broken: !!document.querySelector(".e2e-editor-host img.cm-md-img[src$='nowhere.png']") };`),
        5000,
        "the placeholder of the missing image",
      );
      expect(missing.text.includes("missing pic") && missing.text.includes("files/nowhere.png"), `placeholder ${JSON.stringify(missing)}`);
      expect(missing.title === "files/nowhere.png" && !missing.broken, `placeholder ${JSON.stringify(missing)}`);
      const loaded = await d.exec(`return [...document.querySelectorAll(".e2e-editor-host img.cm-md-img")].map((i) => i.alt);`);
      expect(JSON.stringify(loaded) === '["dot"]', `loaded images ${JSON.stringify(loaded)}`);
    });

    await check("wikilink completion: typing [[ offers notes, Enter writes one link without doubled brackets", async () => {
      await mount(d, "See ");
      await caretTo(d, -1);
      const content = await d.find(".e2e-editor-host .cm-content");
      await sendKeys(d, content, "[[Pla");
      const offered = await waitFor(async () => {
        const s = await snapshot(d);
        return s.completions.length ? s.completions : null;
      }, 3000, "the completion list");
      expect(offered.length === 2 && offered[0].startsWith("Plan") && offered[1].startsWith("Planning"), `offered ${JSON.stringify(offered)}`);
      expect(offered[1].includes("Planning ahead"), "title as detail missing");
      // The list ignores Enter for a moment after it changes.
      await sleep(300);
      await d.pressKey(KEY.Enter);
      await sleep(100);
      const s = await snapshot(d);
      expect(s.doc === "See [[Plan]]", `doc ${JSON.stringify(s.doc)}`);
      expect(s.head === s.doc.length, `caret at ${s.head}`);
    });

    await check("wikilink click navigation: the target goes to the host and the caret stays", async () => {
      await mount(d, "Go to [[Projects/Plan|the plan]] now\nand [[#Intro]] here\nend");
      await caretTo(d, -1);
      await sleep(50);
      const marks = await d.findAll(".e2e-editor-host .cm-wikilink");
      expect(marks.length === 2, `${marks.length} marks`);
      await d.click(marks[0]);
      await sleep(100);
      const s = await snapshot(d);
      const nav = await d.exec(`return ${A}.navigations()`);
      expect(JSON.stringify(nav) === '["Projects/Plan"]', `navigations ${JSON.stringify(nav)}`);
      expect(s.head === s.doc.length, `caret moved to ${s.head}`);
      // A link that names only a heading is no target: the click places the caret.
      await d.click(marks[1]);
      await sleep(100);
      const after = await snapshot(d);
      const nav2 = await d.exec(`return ${A}.navigations()`);
      expect(nav2.length === 1, `navigations ${JSON.stringify(nav2)}`);
      expect(after.head !== after.doc.length, "caret did not move on a heading-only link");
    });

    await check("Ctrl+F stays with the app; F3 still opens the editor's search", async () => {
      await mount(d, "word word");
      await chord(d, KEY.Control, "f");
      await sleep(150);
      expect(!(await snapshot(d)).search, "Ctrl+F opened the editor's search panel");
      await d.exec(`${A}.view().focus(); return true;`);
      await d.pressKey(KEY.F3);
      await waitFor(async () => (await snapshot(d)).search, 2000, "the editor's search panel after F3");
    });

    await check("sanitised note HTML in the real engine: allow list first, then the editor's rules", async () => {
      const cases = [
        ["script", `<p>a</p><script>window.__bad = 1</script>`, "<p>a</p>"],
        ["event attribute", `<img src="x.png" onerror="window.__bad = 1">`, '<img src="resolved:x.png">'],
        ["form and formaction", `<form action="https://evil.example/"><button formaction="https://evil.example/">go</button></form>`, "<button>go</button>"],
        ["area href", `<map name="m"><area href="https://e.example/" shape="rect" coords="0,0,9,9"></map>`, null],
        ["svg animate on a link", `<svg><a><animate attributeName="href" values="javascript:alert(1)"></animate><text>t</text></a></svg>`, null],
        ["svg set on a link", `<svg><a><set attributeName="href" to="javascript:alert(1)"></set></a></svg>`, null],
        ["srcset", `<img src="a.png" srcset="https://tracker.example/p.png 2x">`, '<img src="resolved:a.png">'],
        ["data URL of HTML", `<img src="data:text/html,<b>x</b>">`, "<img>"],
        ["https anchor", `<a href="https://example.org/">x</a>`, '<a data-href="https://example.org/" class="cm-md-link">x</a>'],
        ["mixed-case javascript:", `<a href="JaVaScRiPt:alert(1)">x</a>`, "<a>x</a>"],
        ["style element and attribute", `<style>body{display:none}</style><p style="color:red">s</p>`, "<p>s</p>"],
      ];
      const problems = [];
      for (const [label, html, want] of cases) {
        const got = await d.exec(`return ${A}.sanitize(arguments[0])`, html);
        const bad = /<(form|animate|set|script|style)\b|formaction|srcset|\shref=|onerror|javascript:/i.test(got);
        if (bad || (want !== null && got !== want)) problems.push(`${label}: ${got}`);
      }
      const clobber = await d.exec(`return ${A}.sanitize('<p id="root">x</p>')`);
      if (clobber.includes('id="root"')) problems.push(`id kept: ${clobber}`);
      const ran = await d.exec("return window.__bad === 1");
      if (ran) problems.push("a script ran");
      expect(problems.length === 0, problems.join("; "));
    });

    await d.exec(`${A}.unmount(); return true;`);
  });
}
