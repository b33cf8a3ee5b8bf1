// The file tree in the real program over a real vault: its order, a pointer
// drag that moves a note on disk, renaming the open note's folder, creating,
// deleting into the trash, selection-mode bulk delete, outside changes and item colours.
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, utimesSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { KEY, mouseActions } from "../harness.mjs";

export const name = "tree";

const { ENTER } = KEY;

export async function run({ launch, check, expect, waitFor, sleep, tempDir }) {
  const vault = join(tempDir("vaults"), "Garden");
  mkdirSync(join(vault, "Projects"), { recursive: true });
  mkdirSync(join(vault, "archive"), { recursive: true });
  const note = (rel, text, year) => {
    writeFileSync(join(vault, rel), text);
    const t = new Date(`${year}-01-01T00:00:00Z`);
    utimesSync(join(vault, rel), t, t);
  };
  note("Projects/plan.md", "# Plan\n", 2021);
  note("old.md", "# Old\n", 2020);
  note("new.md", "# New\n", 2024);
  note("Notes 2.md", "# Two\n", 2022);
  note("Notes 10.md", "# Ten\n", 2022);
  note("gone-1.md", "# G1\n", 2019);
  note("gone-2.md", "# G2\n", 2019);
  note("gone-3.md", "# G3\n", 2019);
  // the folder was touched last, and still sorts among folders by name
  utimesSync(join(vault, "archive"), new Date(), new Date());

  await launch(async (d) => {
    const rows = () => d.exec(`return [...document.querySelectorAll(".tree-row")].map((r) => r.dataset.treePath)`);
    const state = (expr) => d.exec(`const s = window.__CORVELLE_AUTOMATION__.store.getState(); return ${expr};`);
    const act = (script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
    const row = (path) => `.tree-row[data-tree-path="${path}"]`;
    const fire = (path, type) =>
      d.exec(
        `const args = arguments; const el = document.querySelector(args[0]);
         const r = el.getBoundingClientRect();
         el.dispatchEvent(new MouseEvent(args[1], { bubbles: true, cancelable: true, button: args[1] === "contextmenu" ? 2 : 0,
           clientX: r.left + 40, clientY: r.top + r.height / 2, detail: args[1] === "dblclick" ? 2 : 1 }));`,
        row(path),
        type,
      );
    const clickButton = (css, text) =>
      d.exec(
        `const args = arguments; const b = [...document.querySelectorAll(args[0])].find((e) => e.textContent.trim() === args[1] || e.getAttribute("aria-label") === args[1]);
         if (!b) return false; b.click(); return true;`,
        css,
        text,
      );

    await act(`await s().openLocalVault(args[0]);`, vault);
    await waitFor(async () => (await rows()).length >= 8, 10000, "the tree's rows");

    await check("the tree lists folders by name first, then notes newest first with numbers in order", async () => {
      const got = await rows();
      const want = ["archive", "Projects", "new.md", "Notes 2.md", "Notes 10.md", "old.md", "gone-1.md", "gone-2.md", "gone-3.md"];
      expect(JSON.stringify(got) === JSON.stringify(want), `rows ${JSON.stringify(got)}`);
    });

    await check("a pointer drag moves a note into a folder on disk and saves the order", async () => {
      const centre = (path) =>
        d.exec(`const r = document.querySelector(arguments[0]).getBoundingClientRect();
          return [Math.round(r.left + 60), Math.round(r.top + r.height / 2)]`, row(path));
      const [fx, fy] = await centre("new.md");
      const [tx, ty] = await centre("Projects");
      const move = (x, y, duration) => ({ type: "pointerMove", origin: "viewport", x, y, duration });
      await d.request("POST", d.s("/actions"), {
        actions: [
          mouseActions([
            move(fx, fy, 0),
            { type: "pointerDown", button: 0 },
            move(fx, fy - 10, 50),
            move(tx, ty + 1, 100),
            move(tx, ty, 50),
            { type: "pointerUp", button: 0 },
          ]),
        ],
      });
      await d.request("DELETE", d.s("/actions"));
      await waitFor(() => existsSync(join(vault, "Projects", "new.md")), 5000, "Projects/new.md on disk");
      expect(!existsSync(join(vault, "new.md")), "new.md is still at the top level");
      const order = await d.exec(`return JSON.parse(localStorage.getItem("context.itemOrder:" + arguments[0]) || "{}")`, vault);
      expect((order.Projects ?? []).includes("Projects/new.md"), `order ${JSON.stringify(order)}`);
    });

    await check("renaming the open note's folder reopens the note and the tabs follow", async () => {
      await act(`await s().openNoteByPath("old.md"); await s().openNoteByPath("Projects/plan.md");`);
      // the editor takes the focus once the note has loaded, which would end a rename at once
      await sleep(1000);
      await fire("Projects", "dblclick");
      const input = await waitFor(() => d.findAll(".tree-rename").then((f) => f[0] ?? null), 3000, "the rename field");
      await d.request("POST", d.s(`/element/${input}/value`), { text: "Plans" + ENTER });
      await waitFor(() => existsSync(join(vault, "Plans", "plan.md")), 5000, "Plans/plan.md on disk");
      await waitFor(() => state("s.openNote && s.openNote.path").then((p) => p === "Plans/plan.md"), 5000, "the reopened note");
      const tabs = await state("s.openTabs");
      expect(JSON.stringify(tabs) === JSON.stringify(["old.md", "Plans/plan.md"]), `tabs ${JSON.stringify(tabs)}`);
      const strip = await d.exec(`return [...document.querySelectorAll(".tab")].map((t) => t.title)`);
      expect(JSON.stringify(strip) === JSON.stringify(tabs), `strip ${JSON.stringify(strip)}`);
    });

    await check("a typed name with a slash is refused and nothing moves", async () => {
      await fire("old.md", "dblclick");
      const input = await waitFor(() => d.findAll(".tree-rename").then((f) => f[0] ?? null), 3000, "the rename field");
      await d.request("POST", d.s(`/element/${input}/value`), { text: "archive/old" + ENTER });
      await sleep(400);
      expect(existsSync(join(vault, "old.md")) && !existsSync(join(vault, "archive", "old.md")), "the note moved");
      const toast = await d.exec(`return document.body.textContent.includes("can't contain")`);
      expect(toast, "no message about the refused name");
    });

    await check("New note creates Untitled, then Untitled 1, and opens each; New folder starts its rename", async () => {
      expect(await clickButton(".filetree-head button", "New note"), "no New note button");
      await waitFor(() => existsSync(join(vault, "Untitled.md")), 5000, "Untitled.md");
      expect(await clickButton(".filetree-head button", "New note"), "no New note button");
      await waitFor(() => existsSync(join(vault, "Untitled 1.md")), 5000, "Untitled 1.md");
      await waitFor(() => state("s.openNote && s.openNote.path").then((p) => p === "Untitled 1.md"), 5000, "Untitled 1 open");
      expect(await clickButton(".filetree-head button", "New folder"), "no New folder button");
      await waitFor(() => existsSync(join(vault, "New Folder")), 5000, "New Folder");
      // the row, and with it the field, comes with the tree's refresh after the folder is made: slow under load
      await waitFor(() => d.findAll(".tree-rename").then((f) => f.length === 1), 15000, "the new folder's rename field");
      await d.pressKey("\uE00C");
    });

    // what the trash holds under its stamps: vault-relative path -> text
    const trashed = () => {
      const base = join(vault, ".context", "trash");
      if (!existsSync(base)) return {};
      const out = {};
      for (const stamp of readdirSync(base)) {
        const walk = (rel) => {
          for (const e of readdirSync(join(base, stamp, rel), { withFileTypes: true })) {
            const r = rel ? `${rel}/${e.name}` : e.name;
            if (e.isDirectory()) walk(r);
            else out[r] = readFileSync(join(base, stamp, r), "utf8");
          }
        };
        walk("");
      }
      return out;
    };
    const deleteFromMenu = async (path) => {
      await fire(path, "contextmenu");
      await waitFor(() => d.findAll(".tree-context-menu").then((f) => f.length === 1), 3000, "the context menu");
      expect(await clickButton(".tree-context-menu button", "Delete"), "no Delete entry");
    };
    const toastSays = (text) => waitFor(() => d.exec(`return document.body.textContent.includes(arguments[0])`, text), 3000, `the toast "${text}"`);

    await check("Delete in a row's menu moves the note into the vault's trash with its text, and a toast says so", async () => {
      writeFileSync(join(vault, "Untitled.md"), "# Untitled\n\nkeep me\n");
      await deleteFromMenu("Untitled.md");
      await waitFor(() => !existsSync(join(vault, "Untitled.md")), 5000, "Untitled.md moved");
      await waitFor(async () => !(await rows()).includes("Untitled.md"), 5000, "its row gone");
      expect(trashed()["Untitled.md"] === "# Untitled\n\nkeep me\n", `trash ${JSON.stringify(trashed())}`);
      await toastSays('Moved "Untitled" to the trash');
    });

    await check("Delete on a folder moves its notes into the trash under one stamp, keeping their folders", async () => {
      mkdirSync(join(vault, "Drafts", "deep"), { recursive: true });
      writeFileSync(join(vault, "Drafts", "a.md"), "# A\n");
      writeFileSync(join(vault, "Drafts", "deep", "b.md"), "# B\n");
      await waitFor(async () => (await rows()).includes("Drafts"), 8000, "the Drafts row");
      await deleteFromMenu("Drafts");
      await waitFor(() => !existsSync(join(vault, "Drafts")), 5000, "Drafts moved");
      const got = trashed();
      expect(got["Drafts/a.md"] === "# A\n" && got["Drafts/deep/b.md"] === "# B\n", `trash ${JSON.stringify(got)}`);
      const stamps = readdirSync(join(vault, ".context", "trash")).filter((st) => existsSync(join(vault, ".context", "trash", st, "Drafts")));
      expect(stamps.length === 1, `the folder's notes under ${stamps.length} stamps`);
      await toastSays('Moved "Drafts" to the trash');
    });

    await check("selection mode deletes the checked notes after a confirming second click", async () => {
      expect(await clickButton(".filetree-head button", "Select items"), "no select button");
      for (const p of ["gone-1.md", "gone-2.md", "gone-3.md"]) {
        await d.click(await d.find(`${row(p)} .tree-check`));
      }
      await waitFor(() => d.exec(`return document.querySelector(".selectbar-count")?.textContent`).then((t) => t === "3 selected"), 3000, "3 selected");
      expect(await clickButton(".filetree-selectbar button", "Delete selected"), "no delete button");
      expect(existsSync(join(vault, "gone-1.md")), "deleted on the first click");
      expect(await clickButton(".filetree-selectbar button", "Confirm delete"), "not armed");
      await waitFor(() => ["gone-1.md", "gone-2.md", "gone-3.md"].every((p) => !existsSync(join(vault, p))), 5000, "the three deleted");
      await waitFor(() => d.findAll(".filetree-selectbar").then((f) => f.length === 0), 3000, "selection mode ended");
    });

    await check("a note written by another program appears in the tree", async () => {
      writeFileSync(join(vault, "from-outside.md"), "# Outside\n");
      await waitFor(async () => (await rows()).includes("from-outside.md"), 8000, "the outside note's row");
    });

    await check("the open note moved by another program re-opens at its new path under its identifier, with no banner", async () => {
      writeFileSync(join(vault, "moving.md"), "# Moving\n");
      await waitFor(async () => (await rows()).includes("moving.md"), 8000, "the note's row");
      await act(`await s().openNoteByPath("moving.md");`);
      await waitFor(() => state("s.openNote && s.openNote.path").then((p) => p === "moving.md"), 8000, "the note open");
      const id = await state("s.openNote && s.openNote.id");
      expect(typeof id === "string" && id !== "", `no identifier: ${id}`);
      renameSync(join(vault, "moving.md"), join(vault, "archive", "moved.md"));
      await waitFor(() => state("s.openNote && s.openNote.path").then((p) => p === "archive/moved.md"), 8000, "the note re-opened at its new path");
      expect((await state("s.openNote.id")) === id, "the moved note has a new identifier");
      expect((await state("s.noteRemoved")) === false, "the removed banner is up");
      await waitFor(async () => !(await rows()).includes("moving.md"), 5000, "the old row gone");
    });

    await check("a file dropped from another program onto a folder row is imported into that folder", async () => {
      const outside = join(tempDir("outside"), "dropped note.md");
      writeFileSync(outside, "# Dropped\n");
      // what the shell emits for a drop: the file's path and the point in device pixels
      await d.exec(
        `const r = document.querySelector(arguments[0]).getBoundingClientRect();
         const ratio = window.devicePixelRatio || 1;
         const at = { x: (r.left + 30) * ratio, y: (r.top + r.height / 2) * ratio };
         window.__CORVELLE_IPC__.__deliver("window-file-drop", { type: "enter", paths: [], position: at });
         window.__CORVELLE_IPC__.__deliver("window-file-drop", { type: "drop", paths: [arguments[1]], position: at });`,
        row("archive"),
        outside,
      );
      await waitFor(() => existsSync(join(vault, "archive", "dropped note.md")), 5000, "archive/dropped note.md");
      expect(!existsSync(join(vault, "dropped note.md")), "also imported at the top level");
      await waitFor(() => d.exec(`return document.body.textContent.includes("Imported 1 file")`), 3000, "the import toast");
    });

    await check("a colour chosen in the appearance tab tints the folder's row", async () => {
      await d.exec(`window.__unmountTab = window.__CORVELLE_SIDEBAR_AUTOMATION__.mountVaultTab("appearance")`);
      const swatch = await waitFor(
        () => d.findAll('[aria-label="Color for archive"] [aria-label="Rose"]').then((f) => f[0] ?? null),
        3000,
        "the archive row's swatches",
      );
      await d.click(swatch);
      const color = await waitFor(
        () => d.exec(`const g = document.querySelector(arguments[0]); return g && g.classList.contains("colored") ? getComputedStyle(g).color : null`, `${row("archive")} .tree-glyph`),
        3000,
        "the tinted glyph",
      );
      expect(color === "rgb(217, 79, 119)", `glyph colour ${color}`);
      await d.exec(`window.__unmountTab()`);
    });
  });

  // A vault with a very long note name and more notes than the sidebar shows.
  const crowded = join(tempDir("vaults"), "Crowded");
  mkdirSync(crowded, { recursive: true });
  const LONG = `A very long note name that goes on and on well past the width of any sidebar ${"and more ".repeat(6)}end`;
  writeFileSync(join(crowded, `${LONG}.md`), "# Long\n");
  for (let i = 0; i < 40; i++) writeFileSync(join(crowded, `note ${String(i).padStart(2, "0")}.md`), `# Note ${i}\n`);

  await launch(async (d) => {
    const act = (script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
    await act(`await s().openLocalVault(args[0]);`, crowded);
    await waitFor(() => d.exec(`return document.querySelectorAll(".tree-row").length > 10`), 10000, "the tree's rows");
    // the tree's own scroller: the element inside the tree body that scrolls its rows
    const SCROLLER = `[...document.querySelectorAll(".filetree-body *")].find((e) => /auto|scroll/.test(getComputedStyle(e).overflowY))`;

    await check("a long name is cut with an ellipsis inside the tree and shows whole in its tooltip", async () => {
      await act(`await s().setTreeSort("name");`);
      const got = await waitFor(
        () => d.exec(`const row = [...document.querySelectorAll(".tree-row")].find((r) => r.dataset.treePath.startsWith("A very long"));
          if (!row) return null;
          const name = row.querySelector(".tree-name");
          const body = document.querySelector(".filetree-body").getBoundingClientRect();
          const n = name.getBoundingClientRect();
          return { cut: name.scrollWidth > name.clientWidth, ellipsis: getComputedStyle(name).textOverflow,
            inside: n.right <= body.right + 0.5, title: name.title };`),
        5000,
        "the long row",
      );
      expect(got.cut && got.ellipsis === "ellipsis", `name not cut: ${JSON.stringify(got)}`);
      expect(got.inside, `the name runs past the tree: ${JSON.stringify(got)}`);
      expect(got.title === LONG, `tooltip ${JSON.stringify(got.title)}`);
    });

    await check("the tree never scrolls sideways and its last row is not under a scroll bar", async () => {
      const got = await d.execAsync(`const list = ${SCROLLER};
        const wrap = document.querySelector(".sidebar-tree-wrap");
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        // with the long name's row drawn at the top, then at the bottom
        list.scrollTop = 0;
        await frames();
        const atTop = list.scrollWidth - list.clientWidth;
        const body = document.querySelector(".filetree-body").getBoundingClientRect();
        const fills = [list.offsetWidth - body.width, body.bottom - list.getBoundingClientRect().bottom];
        list.scrollTop = list.scrollHeight;
        // the tree draws the rows scrolled to on a later frame
        for (let i = 0; i < 100 && !document.querySelector('.tree-row[data-tree-path="note 39.md"]'); i++) await frames();
        await frames();
        const rows = [...document.querySelectorAll(".tree-row")];
        const last = rows.reduce((a, b) => (a.getBoundingClientRect().bottom > b.getBoundingClientRect().bottom ? a : b));
        const l = list.getBoundingClientRect();
        return { atTop, fills, listSideways: list.scrollWidth - list.clientWidth, wrapSideways: wrap.scrollWidth - wrap.clientWidth,
          wrapDown: wrap.scrollHeight - wrap.clientHeight, lastPath: last.dataset.treePath,
          lastBottom: last.getBoundingClientRect().bottom, visibleBottom: l.top + list.clientHeight };`);
      expect(got.atTop <= 0 && got.listSideways <= 0 && got.wrapSideways <= 0, `scrolls sideways: ${JSON.stringify(got)}`);
      expect(Math.abs(got.fills[0]) <= 1 && Math.abs(got.fills[1]) <= 1, `the tree does not fill the sidebar: ${JSON.stringify(got)}`);
      expect(got.wrapDown <= 0, `the sidebar around the tree scrolls too: ${JSON.stringify(got)}`);
      expect(got.lastPath === "note 39.md" && got.lastBottom <= got.visibleBottom + 0.5, `last row covered: ${JSON.stringify(got)}`);
    });

    await check("the row whose menu is open stays highlighted until the menu closes", async () => {
      const path = "note 05.md";
      const look = () => d.exec(`const row = document.querySelector(arguments[0]);
        const other = document.querySelector('.tree-row[data-tree-path="note 06.md"]');
        return row && { open: row.classList.contains("menu-open"), bg: getComputedStyle(row).backgroundColor,
          otherBg: getComputedStyle(other).backgroundColor, menu: !!document.querySelector(".context-menu") };`, `.tree-row[data-tree-path="${path}"]`);
      // the rows scrolled back to are drawn on a later frame
      await d.execAsync(`const list = ${SCROLLER}; list.scrollTop = 0;
        for (let i = 0; i < 100 && !document.querySelector(args[0]); i++) await new Promise((r) => requestAnimationFrame(r));`,
        `.tree-row[data-tree-path="${path}"]`);
      await d.exec(`const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
        el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 40, clientY: r.top + 10 }));`,
        `.tree-row[data-tree-path="${path}"]`);
      // the pointer leaves the row for the menu: the highlight must not be the hover's
      await d.exec(`document.querySelector(".context-menu")?.dispatchEvent(new MouseEvent("mousemove", { bubbles: true })); return true;`);
      const during = await waitFor(() => look().then((l) => (l?.menu ? l : null)), 3000, "the row's menu");
      expect(during.open && during.bg !== during.otherBg, `row not highlighted with its menu open: ${JSON.stringify(during)}`);
      // a click elsewhere closes the menu
      await d.click(await d.find(".filetree-label"));
      const after = await waitFor(() => look().then((l) => (l && !l.menu ? l : null)), 3000, "the menu closed");
      expect(!after.open, `still marked after the menu closed: ${JSON.stringify(after)}`);
    });

    await check("many tabs shrink to a minimum width with an ellipsis and the strip scrolls; none is a lone close button", async () => {
      for (let i = 0; i < 24; i++) await act(`await s().openNoteByPath(args[0]);`, `note ${String(i).padStart(2, "0")}.md`);
      await act(`await s().openNoteByPath(args[0]);`, `${LONG}.md`);
      const got = await waitFor(
        () => d.exec(`const strip = document.querySelector(".tab-strip");
          const tabs = [...strip.querySelectorAll(".tab")];
          if (tabs.length < 25) return null;
          const main = document.querySelector(".main").getBoundingClientRect();
          return { count: tabs.length, scrolls: strip.scrollWidth > strip.clientWidth,
            stripInside: strip.getBoundingClientRect().right <= main.right + 0.5,
            narrowest: Math.min(...tabs.map((t) => t.getBoundingClientRect().width)),
            labelWidths: Math.min(...tabs.map((t) => t.querySelector(".tab-label").getBoundingClientRect().width)),
            ellipsis: getComputedStyle(tabs[0].querySelector(".tab-label")).textOverflow,
            activeShown: (() => { const a = strip.querySelector(".tab.active").getBoundingClientRect(); const r = strip.getBoundingClientRect();
              return a.left >= r.left - 0.5 && a.right <= r.right + 0.5; })() };`),
        10000,
        "25 tabs",
      );
      expect(got.scrolls && got.stripInside, `strip ${JSON.stringify(got)}`);
      expect(got.narrowest >= 95 && got.labelWidths >= 40, `a tab shrank too far: ${JSON.stringify(got)}`);
      expect(got.ellipsis === "ellipsis" && got.activeShown, JSON.stringify(got));
    });
  });
}
