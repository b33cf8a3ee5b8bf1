// Two real instances of the program on one note of a team vault through the
// team-server double, with sync turned on by the store as a user would: each
// sees the other's avatar in the note's bar, the other's row in the roster
// and the other's caret in the editor; the second member pings the first,
// whose note shows the toast and whose ping chime's audio context ran.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { seedTeam, signInAndSync, startSignedInDouble } from "../teamDouble.mjs";
import { sleep } from "../harness.mjs";

export const name = "team-presence";

const PASSWORD = "correct horse battery";
const LONG = 90000;
const NOTE = "shared.md";
const TEXT = "# Shared\n\nfirst line\nsecond line\nthird line\n";

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const managerState = (d) => d.execAsync("return window.__CORVELLE_AUTOMATION__.sync?.managerState() ?? null;");

// The bar's label, the roster's rows (the roster opened by a click on the
// bar) and the names on the carets drawn in the editor.
const barLabel = (d) => d.exec(`return document.querySelector(".editor-toolbar .presence-bar")?.getAttribute("aria-label") ?? null;`);
const rosterNames = (d) =>
  d.exec(`const bar = document.querySelector(".editor-toolbar .presence-bar");
    if (!bar) return [];
    if (!document.querySelector(".peer-roster")) bar.click();
    return [...document.querySelectorAll(".peer-roster .peer-row .peer-name")].map((e) => e.textContent);`);
const caretNames = (d) => d.exec(`return [...document.querySelectorAll(".cm-remoteCaretLayer .cm-remoteCaret .cm-remoteCaret-label")].map((e) => e.textContent);`);

// Brings the instance's window to the front, puts the editor's caret on a
// line and focuses it: only a focused editor in a focused window reports its
// caret. Answers whether both had the focus.
async function placeCaret(d, line) {
  await d.invoke("plugin:window|set_focus");
  await sleep(300);
  return d.exec(
    `const v = window.__CORVELLE_EDITOR_PANE__.editor();
     v.focus();
     v.dispatch({ selection: { anchor: v.state.doc.line(arguments[0]).from + 2 } });
     return v.hasFocus && document.hasFocus();`,
    line,
  );
}

export async function run({ launchAs, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "two members see each other on one note");
  if (!double) return;
  const { srv, state, env } = double;

  const { alice, bob, org, vault } = await seedTeam(state, PASSWORD);

  const vaultA = join(tempDir("alice"), "Team Notes");
  const vaultB = join(tempDir("bob"), "Team Notes");
  mkdirSync(vaultA, { recursive: true });
  mkdirSync(vaultB, { recursive: true });
  writeFileSync(join(vaultA, NOTE), TEXT);
  // The keyring entry is named by the server's address and the test keyring
  // is shared: the second member signs in at the double's other name.
  const urlB = srv.url.replace("127.0.0.1", "localhost");

  async function turnOn(d, user, folder, url) {
    await signInAndSync(d, { state, waitFor, url, user, password: PASSWORD, orgId: org.id, folder, timeout: LONG });
  }
  const roundDone = (d) => managerState(d).then((m) => m?.progress?.phase === "done" || m?.progress?.phase === "error");
  const openNote = async (d) => {
    await act(d, "await s().openNoteByPath(args[0]);", NOTE);
    await waitFor(() => act(d, "return s().syncStatus === 'synced';"), LONG, "the note's session synced");
  };

  try {
    await launchAs("alice", async (a) => {
      await launchAs("bob", async (b) => {
        await check("both members turn sync on and open the shared note", async () => {
          await turnOn(a, alice, vaultA, srv.url);
          await waitFor(() => state.notesOf(vault.id).some((n) => n.relPath === NOTE), LONG, "the note on the server");
          await waitFor(() => roundDone(a), LONG, "alice's first round");
          await turnOn(b, bob, vaultB, urlB);
          await waitFor(() => existsSync(join(vaultB, NOTE)), LONG, "the note in bob's folder");
          await waitFor(() => roundDone(b), LONG, "bob's first round");
          await openNote(a);
          await openNote(b);
        });

        await check("each sees the other's avatar in the bar and row in the roster", async () => {
          await waitFor(async () => (await barLabel(a)) === "2 here: Alice, Bob" || (await barLabel(a)) === "2 here: Bob, Alice", LONG, "bob in alice's bar");
          await waitFor(async () => /^2 here: /.test((await barLabel(b)) ?? "") && (await barLabel(b)).includes("Alice"), LONG, "alice in bob's bar");
          const rowsA = await waitFor(async () => ((await rosterNames(a)).includes("Bob") ? rosterNames(a) : null), LONG, "bob's row");
          expect(rowsA.includes("Alice (you)"), `alice's roster ${JSON.stringify(rowsA)}`);
          const rowsB = await waitFor(async () => ((await rosterNames(b)).includes("Alice") ? rosterNames(b) : null), LONG, "alice's row");
          expect(rowsB.includes("Bob (you)"), `bob's roster ${JSON.stringify(rowsB)}`);
        });

        await check("each sees the other's caret, drawn by the presence layer alone", async () => {
          expect(await placeCaret(a, 3), "alice's editor did not get the focus");
          await waitFor(async () => ((await caretNames(b)).includes("Alice") ? true : null), LONG, "alice's caret in bob's editor");
          expect(await placeCaret(b, 5), "bob's editor did not get the focus");
          await waitFor(async () => ((await caretNames(a)).includes("Bob") ? true : null), LONG, "bob's caret in alice's editor");
          for (const d of [a, b]) {
            const bindingCarets = await d.exec(`return document.querySelectorAll(".cm-ySelectionCaret, .cm-ySelection").length;`);
            expect(bindingCarets === 0, `the binding drew ${bindingCarets} carets of its own`);
          }
        });

        await check("bob pings alice: alice's note shows the toast and her ping chime's audio context ran", async () => {
          const before = await a.exec("return window.__CORVELLE_AUTOMATION__.chimes?.ping.played ?? null;");
          expect(before !== null, "the chime handles are missing");
          await b.exec(`const bar = document.querySelector(".editor-toolbar .presence-bar");
            if (!document.querySelector(".peer-roster")) bar.click();
            const row = [...document.querySelectorAll(".peer-roster .peer-row")].find((r) => r.querySelector(".peer-name")?.textContent === "Alice");
            row.querySelector("button.peer-ping").click();
            return true;`);
          const toast = await waitFor(() => a.exec(`return document.querySelector(".ping-toast")?.textContent ?? null;`), LONG, "the ping's toast");
          expect(toast === "🔔 Bob pinged you", `toast ${JSON.stringify(toast)}`);
          const pressed = await b.exec(`return [...document.querySelectorAll(".peer-roster button.peer-ping")].map((e) => [e.textContent, e.disabled]);`);
          expect(JSON.stringify(pressed) === JSON.stringify([["✓", true]]), `bob's ping button ${JSON.stringify(pressed)}`);
          const chime = await waitFor(
            () => a.exec("const c = window.__CORVELLE_AUTOMATION__.chimes.ping; return c.ran ? c : null;"),
            10000,
            "the ping chime's audio context to run",
          );
          expect(chime.played === before + 1, `the chime played ${chime.played - before} times`);
        });
      }, env);
    }, env);
  } finally {
    await srv.stop();
  }
}
