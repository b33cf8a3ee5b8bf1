// Two real instances of the program over one team vault on the team-server
// double, going back in time and passing a note link: Alice previews an older
// version of a note from the history panel and reverts to it, which reaches
// Bob's file; she reverts the whole vault to a checkpoint from the Versioning
// tab; Bob opens the private link Alice copied by launching his program a
// second time, which hands the link to his running window.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { seedTeam, signInAndSync, startSignedInDouble } from "../teamDouble.mjs";
import { chord, KEY, mouseActions, performActions, sleep } from "../harness.mjs";

export const name = "team-versions";

const PASSWORD = "correct horse battery";
const LONG = 90000;
const PLAN = "plan.md";
const PLAN_TEXTS = ["# Plan\n\nfirst draft\n", "# Plan\n\nsecond draft\n", "# Plan\n\nthird draft\n"];
const IDEAS = "ideas.md";
const IDEAS_TEXT = "# Ideas\n\nbefore the checkpoint\n";
const IDEAS_LATER = "# Ideas\n\nafter the checkpoint\n";

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const editorText = (d) => d.exec(`return window.__CORVELLE_EDITOR_PANE__?.text() ?? null`);
const readText = (path) => (existsSync(path) ? readFileSync(path, "utf8") : null);
const clickText = (d, css, text) =>
  d.exec(
    `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]));
     if (!b) return false; b.click(); return true;`,
    css,
    text,
  );

// Moves the real pointer onto the centre of the first element matching css.
async function hover(d, css, index = 0) {
  // The panel slides in: aim once the row has stopped moving and lies inside
  // the window, which on a loaded machine can be well after the slide's time.
  let last = null;
  let r = null;
  for (let i = 0; i < 100; i++) {
    r = await d.exec(
      `const e = document.querySelectorAll(arguments[0])[arguments[1]]; if (!e) return null;
       e.scrollIntoView({ block: "nearest" }); const b = e.getBoundingClientRect();
       return { x: b.x + b.width / 2, y: b.y + b.height / 2, inside: b.left >= 0 && b.top >= 0 && b.right <= innerWidth && b.bottom <= innerHeight };`,
      css,
      index,
    );
    if (!r) throw new Error(`nothing to hover at ${css}[${index}]`);
    if (r.inside && last && last.x === r.x && last.y === r.y) break;
    last = r;
    await sleep(100);
  }
  if (!r.inside) throw new Error(`${css}[${index}] never came inside the window`);
  await performActions(d, [mouseActions([{ type: "pointerMove", origin: "viewport", x: Math.round(r.x), y: Math.round(r.y) }])]);
}

export async function run({ program, home, launchAs, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "versions, checkpoints and note links between two instances");
  if (!double) return;
  const { srv, state, env } = double;

  // The seeded team vault: a note with three versions and a second note.
  const { alice, bob, org, vault } = await seedTeam(state, PASSWORD);
  const plan = state.createNote(vault, { relPath: PLAN, title: "Plan" }, alice.id);
  for (const text of PLAN_TEXTS) {
    await state.setNoteText(plan.docId, text, { userId: alice.id });
    await waitFor(() => (state.versions.get(plan.docId) ?? []).some((v) => v.content === text), 5000, "the version on the server");
  }
  const ideas = state.createNote(vault, { relPath: IDEAS, title: "Ideas" }, alice.id);
  await state.setNoteText(ideas.docId, IDEAS_TEXT, { userId: alice.id });

  const vaultA = join(tempDir("alice"), "Team Notes");
  const vaultB = join(tempDir("bob"), "Team Notes");

  // Signs in, opens the empty folder, makes the organisation active and lets
  // the store turn sync on; the server's notes then arrive as files.
  async function turnOn(d, user, folder) {
    mkdirSync(folder, { recursive: true });
    await signInAndSync(d, { state, waitFor, url: srv.url, user, password: PASSWORD, orgId: org.id, folder, timeout: LONG });
    try {
      await waitFor(() => readText(join(folder, PLAN)) === PLAN_TEXTS[2] && readText(join(folder, IDEAS)) === IDEAS_TEXT, LONG, `the notes in ${user.name}'s folder`);
    } catch (e) {
      const m = await d.execAsync("return window.__CORVELLE_AUTOMATION__.sync?.managerState() ?? null;").catch((x) => String(x));
      throw new Error(`${e.message}; plan ${JSON.stringify(readText(join(folder, PLAN)))}, manager ${JSON.stringify(m)}`);
    }
  }

  const openNote = async (d, path, text) => {
    await act(d, "await s().openNoteByPath(args[0]);", path);
    await waitFor(async () => (await editorText(d)) === text, LONG, `${path} in the editor`);
    await waitFor(() => act(d, "return !!s().docIdByPath[args[0]];", path), LONG, `the document id of ${path}`);
  };

  try {
    await launchAs("alice", async (a) => {
      await launchAs("bob", async (b) => {
        await check("both members sign in and take the seeded team vault into their folders", async () => {
          await turnOn(a, alice, vaultA);
          await turnOn(b, bob, vaultB);
        });

        await check("the history panel previews an older version over the editor and reverts the note to it", async () => {
          await openNote(a, PLAN, PLAN_TEXTS[2]);
          await waitFor(() => a.exec(`return !!document.querySelector(".history-btn")`), LONG, "the history button");
          await a.click(await a.find(".history-btn"));
          await waitFor(() => a.exec(`return document.querySelector(".history-btn").getAttribute("aria-pressed") === "true"`), 5000, "the pressed button");
          // row 0 is the editor's text; the newest version matches it
          const rows = await waitFor(
            () =>
              a.exec(`const r = [...document.querySelectorAll(".version-panel .version-row")];
                return r.length >= 4 && r[1].classList.contains("is-current") ? r.map((e) => e.className) : null;`),
            LONG,
            "the versions with the current one marked",
          );
          const oldest = rows.length - 1;
          await hover(a, ".version-panel .version-row", oldest);
          const pill = await waitFor(
            () => a.exec(`return document.querySelector(".version-preview .version-preview-pill")?.textContent ?? null`),
            10000,
            "the preview overlay",
          );
          expect(/^Viewing version from .+ — read-only$/.test(pill), pill);
          const shown = await a.exec(`return document.querySelector(".version-preview .cm-content")?.textContent ?? null`);
          expect(shown?.includes("first draft"), `preview ${JSON.stringify(shown)}`);
          expect((await editorText(a)) === PLAN_TEXTS[2], "the preview changed the editor's own text");

          await a.exec(`document.querySelectorAll(".version-panel .version-row")[arguments[0]].querySelector("button").click()`, oldest);
          await waitFor(() => state.noteText(plan.docId) === PLAN_TEXTS[0], LONG, "the reverted text on the server");
          await waitFor(async () => (await editorText(a)) === PLAN_TEXTS[0], LONG, "the reverted text in alice's editor");
          await waitFor(() => readText(join(vaultB, PLAN)) === PLAN_TEXTS[0], LONG, "the reverted text in bob's file");
          await waitFor(() => a.exec(`return !document.querySelector(".version-preview")`), 5000, "the preview gone");
          const toast = await waitFor(
            () => a.exec(`return [...document.querySelectorAll(".toast")].map((t) => t.textContent).find((t) => t.includes("Reverted to the version from")) ?? null`),
            5000,
            "the revert toast",
          );
          expect(toast.includes("Reverted to the version from"), toast);
          // the panel lists again, with the copy taken before the revert
          await waitFor(
            () => a.exec(`return [...document.querySelectorAll(".version-panel .version-meta")].some((m) => m.textContent.includes("Before revert"))`),
            LONG,
            "the pre-revert copy in the list",
          );
          await a.exec(`document.querySelector(".version-close").click()`);
          await waitFor(() => a.exec(`return !document.querySelector(".version-panel")`), 5000, "the panel closed");
        });

        await check("the Versioning tab reverts the whole vault to a checkpoint", async () => {
          state.takeCheckpoint(state.vaults.get(vault.id), alice, { label: "Before the change" });
          await state.setNoteText(ideas.docId, IDEAS_LATER, { userId: bob.id });
          await waitFor(() => readText(join(vaultA, IDEAS)) === IDEAS_LATER && readText(join(vaultB, IDEAS)) === IDEAS_LATER, LONG, "the later text in both folders");

          await a.click(await a.find(".sidebar-footer .identity-bar"));
          await waitFor(() => a.findAll(".account-popover").then((f) => f.length === 1), 5000, "the account menu");
          expect(await clickText(a, ".account-popover .menu-item", "Vault settings"), "no Vault settings row");
          await waitFor(() => a.exec(`return !!document.querySelector(".settings-page.vault-settings")`), 5000, "the vault settings");
          expect(await clickText(a, ".settings-nav-item", "Versioning"), "no Versioning tab");
          await waitFor(
            () => a.exec(`return [...document.querySelectorAll(".checkpoint-title")].some((t) => t.textContent === "Before the change")`),
            LONG,
            "the checkpoint in the list",
          );
          await a.exec(`[...document.querySelectorAll(".checkpoint-row")].find((r) => r.querySelector(".checkpoint-title").textContent === "Before the change")
            .querySelector("button").click()`);
          await waitFor(() => a.exec(`return !!document.querySelector(".revert-modal")`), 5000, "the confirmation");
          expect(await clickText(a, ".revert-modal button", "Revert vault"), "no Revert vault button");
          await waitFor(() => a.exec(`return !document.querySelector(".revert-modal")`), LONG, "the confirmation to close");
          const toast = await waitFor(
            () => a.exec(`return [...document.querySelectorAll(".toast")].map((t) => t.textContent).find((t) => t.includes("Vault reverted — ")) ?? null`),
            5000,
            "the vault toast",
          );
          expect(toast.includes("Vault reverted — 1 note changed, 0 restored, 0 removed"), toast);
          expect(state.noteText(ideas.docId) === IDEAS_TEXT, `server ${JSON.stringify(state.noteText(ideas.docId))}`);
          await waitFor(() => readText(join(vaultA, IDEAS)) === IDEAS_TEXT && readText(join(vaultB, IDEAS)) === IDEAS_TEXT, LONG, "the checkpoint's text in both folders");
          await a.exec(`document.querySelector(".settings-page .settings-close").click()`);
          await waitFor(() => a.exec(`return !document.querySelector(".settings-page")`), 5000, "the vault settings closed");
        });

        await check("bob opens the private link alice copied through a second launch of his program", async () => {
          await act(a, "s().closeVersionPanel?.();");
          await openNote(a, IDEAS, IDEAS_TEXT);
          await waitFor(() => a.exec(`return !!document.querySelector(".share-btn")`), LONG, "the share button");
          await a.click(await a.find(".share-btn"));
          await waitFor(() => a.exec(`return !!document.querySelector(".share-popover")`), 5000, "the share menu");
          expect(await clickText(a, ".share-popover .menu-item", "Copy private link"), "no Copy private link item");
          await waitFor(() => a.exec(`return document.querySelector(".share-btn").classList.contains("copied")`), 5000, "the copied mark");
          // The window may write the clipboard but not read it back: the link
          // is pasted with the keys into a field of its own.
          await a.exec(`const f = document.createElement("textarea"); f.id = "paste-probe"; document.body.appendChild(f); f.focus();`);
          await chord(a, KEY.CONTROL, "v");
          const link = await waitFor(() => a.exec(`return document.getElementById("paste-probe").value || null`), 5000, "the pasted link");
          await a.exec(`document.getElementById("paste-probe").remove()`);
          const want = `${srv.url}/open/note/${encodeURIComponent(org.id)}/${encodeURIComponent(ideas.docId)}`;
          expect(link === want, `pasted ${JSON.stringify(link)}, wanted ${want}`);

          // Bob is on another note; the browser would pass the web link to the
          // app's own scheme, which is what a launch hands over.
          await openNote(b, PLAN, PLAN_TEXTS[0]);
          const schemeLink = `velkor://${new URL(link).pathname.split("/open/").pop()}`;
          const second = spawnSync(program, [schemeLink], { env: { ...home("bob"), ...env }, timeout: 15000 });
          expect(second.status === 0, `second launch ended with ${second.status} ${second.stderr}`);
          await waitFor(() => act(b, "return s().openNote?.path ?? null;").then((p) => p === IDEAS), LONG, "the linked note open in bob's window");
          await waitFor(async () => (await editorText(b)) === IDEAS_TEXT, LONG, "the linked note's text in bob's editor");
          const pending = await b.exec("return window.__CORVELLE_AUTOMATION__.pendingNoteLink()");
          expect(pending === null, `link still pending: ${pending}`);
        });
      }, env);
    }, env);
  } finally {
    await srv.stop();
  }
}
