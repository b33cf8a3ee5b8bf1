// Two real instances of the program over one team vault on the double: the
// owner changes a folder's access in the vault settings' Access tab and the
// member's tree and editor follow. Read-only for the team caps the member's
// editor; a lock for a third member leaves the member editing; private takes
// the folder's note out of the member's vault, and setting it back to shared
// returns it.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { signInAndSync, startSignedInDouble } from "../teamDouble.mjs";

export const name = "team-access";


const PASSWORD = "correct horse battery";
const LONG = 90000;
const FOLDER = "plans";
const NOTE = "plans/q1.md";
const NOTE_TEXT = "# Q1\n\nmarker-q1\n";
const README = "readme.md";

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const readText = (path) => (existsSync(path) ? readFileSync(path, "utf8") : null);
const editorState = (d) =>
  d.exec(`const v = window.__CORVELLE_EDITOR_PANE__?.editor(); return v ? { text: v.state.doc.toString(), readOnly: v.state.readOnly } : null;`);
const treeLock = (d, path) =>
  d.exec(`const r = document.querySelector('.tree-row[data-tree-path="' + CSS.escape(arguments[0]) + '"] .tree-lock'); return r ? r.className : null;`, path);
const treeHas = (d, path) => d.exec(`return !!document.querySelector('.tree-row[data-tree-path="' + CSS.escape(arguments[0]) + '"]');`, path);

export async function run({ launchAs, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "the owner's access changes reach the member");
  if (!double) return;
  const { srv, state, env } = double;

  // The owner, the member at the other instance and a third member who never signs in.
  const alice = await state.createUser({ name: "Alice", email: "alice@example.test", password: PASSWORD });
  const bob = await state.createUser({ name: "Bob", email: "bob@example.test", password: PASSWORD });
  const carol = await state.createUser({ name: "Carol", email: "carol@example.test", password: PASSWORD });
  const org = state.createOrganization(alice.id, { name: "Team", slug: "team" });
  state.addMember(org.id, bob.id, "member");
  state.addMember(org.id, carol.id, "member");
  const vault = state.createVault(org.id, { name: "Team Notes" });
  const folder = state.createFolder(vault, { name: FOLDER, path: FOLDER }, alice.id);
  const note = state.createNote(vault, { relPath: NOTE, title: "Q1", folderId: folder.id }, alice.id);
  await state.setNoteText(note.docId ?? note.id, NOTE_TEXT);
  const readme = state.createNote(vault, { relPath: README, title: "Readme" }, alice.id);
  await state.setNoteText(readme.docId ?? readme.id, "# Readme\n");
  // the vault is shared with the whole team by default
  state.shares.set("team-default", {
    id: "team-default", resourceType: "vault", resourceId: org.id, principalType: "org", principalId: "",
    permission: "edit", createdAt: new Date().toISOString(), createdBy: alice.id,
  });
  const sharesOn = (resourceId) => [...state.shares.values()].filter((sh) => sh.resourceId === resourceId);

  const vaultA = join(tempDir("alice"), "Team Notes");
  const vaultB = join(tempDir("bob"), "Team Notes");
  mkdirSync(vaultA, { recursive: true });
  mkdirSync(vaultB, { recursive: true });

  // Signs in, opens the empty folder, makes the organisation active and lets
  // the store turn sync on; the server's notes then arrive as files.
  async function turnOn(d, user, dir) {
    await signInAndSync(d, { state, waitFor, url: srv.url, user, password: PASSWORD, orgId: org.id, folder: dir, timeout: LONG });
    await waitFor(() => readText(join(dir, NOTE)) === NOTE_TEXT, LONG, `the note in ${user.name}'s folder`);
    await act(d, "await s().refreshTree();");
  }

  // The owner's Access tab, opened from the account menu.
  async function openAccess(d) {
    const clickText = (css, text) =>
      d.exec(
        `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim().startsWith(arguments[1]));
         if (!b) return false; b.click(); return true;`,
        css,
        text,
      );
    await waitFor(() => d.findAll(".sidebar-footer .identity-bar").then((f) => f[0] ?? null), LONG, "the account menu");
    await d.click(await d.find(".sidebar-footer .identity-bar"));
    await waitFor(() => clickText(".account-popover .menu-item", "Vault settings"), 5000, "the Vault settings row");
    await waitFor(() => clickText(".settings-nav-item", "Access"), 5000, "the Access tab");
    await waitFor(() => treeRowInAccess(d, FOLDER), LONG, "the folder's row in the Access tab");
  }
  const treeRowInAccess = (d, path) =>
    d.exec(`return !!document.querySelector('.access-row[data-access-path="' + CSS.escape(arguments[0]) + '"]');`, path);
  const accessBadge = (d, path) =>
    d.exec(`return document.querySelector('.access-row[data-access-path="' + CSS.escape(arguments[0]) + '"] .access-badge')?.className ?? null;`, path);
  const idle = (d) => d.exec(`return !document.querySelector(".access-default .access-mode:disabled");`);
  const selectRow = async (d, path) => {
    await d.exec(`document.querySelector('.access-row[data-access-path="' + CSS.escape(arguments[0]) + '"]').click();`, path);
    await waitFor(() => d.exec(`return !!document.querySelector(".access-detail .access-mode.active");`), LONG, `the mode of ${path}`);
  };
  const chooseMode = async (d, label) => {
    const clicked = await d.exec(
      `const b = [...document.querySelectorAll(".access-detail .access-mode")].find((x) => x.querySelector(".access-mode-label").textContent === arguments[0]);
       if (!b || b.disabled) return false; b.click(); return true;`,
      label,
    );
    expect(clicked, `the ${label} button`);
    await waitFor(
      () => d.exec(`return document.querySelector(".access-detail .access-mode.active .access-mode-label")?.textContent === arguments[0] && !document.querySelector(".access-detail .access-mode:disabled:not(.active)") ;`, label),
      LONG,
      `${label} applied`,
    );
    await waitFor(() => idle(d), LONG, "the change to end");
  };
  const accessError = (d) => d.exec(`return document.querySelector(".access-panel .access-error")?.textContent ?? null;`);

  try {
    await launchAs("alice", async (a) => {
      await launchAs("bob", async (b) => {
        await check("both members turn sync on and get the team's notes", async () => {
          await turnOn(a, alice, vaultA);
          await turnOn(b, bob, vaultB);
          await act(b, "await s().openNoteByPath(args[0]);", NOTE);
          await waitFor(async () => (await editorState(b))?.text === NOTE_TEXT, LONG, "the note in bob's editor");
          await waitFor(async () => (await editorState(b))?.readOnly === false, LONG, "bob's editor writable");
        });

        await check("the owner sets the folder read-only and the member's tree and editor follow", async () => {
          await openAccess(a);
          await selectRow(a, FOLDER);
          await chooseMode(a, "Read-only");
          expect((await accessError(a)) === null, `error line ${await accessError(a)}`);
          const locks = sharesOn(folder.id).filter((sh) => sh.permission === "locked" && sh.principalType === "org");
          expect(locks.length === 1, `folder shares ${JSON.stringify(sharesOn(folder.id))}`);
          await waitFor(async () => (await treeLock(b, FOLDER)) === "tree-lock all", LONG, "the team lock on bob's folder row");
          await waitFor(async () => (await editorState(b))?.readOnly === true, LONG, "bob's editor read-only");
          // a note opened afresh under the locked folder opens read-only too
          await act(b, "await s().openNoteByPath(args[0]);", README);
          await waitFor(async () => (await editorState(b))?.text === "# Readme\n", LONG, "the readme in bob's editor");
          await act(b, "await s().openNoteByPath(args[0]);", NOTE);
          await waitFor(async () => (await editorState(b))?.text === NOTE_TEXT && (await editorState(b))?.readOnly === true, LONG, "the note reopened read-only");
        });

        await check("a lock for a third member leaves the member editing", async () => {
          await chooseMode(a, "Shared");
          await waitFor(async () => (await treeLock(b, FOLDER)) === null, LONG, "the team lock gone from bob's tree");
          const chose = await waitFor(
            () =>
              a.exec(`const t = document.querySelector('.access-detail button[aria-label="Access for Carol"]');
                if (!t || t.disabled) return false; t.click(); return true;`),
            LONG,
            "Carol's choice menu",
          );
          expect(chose, "no choice for Carol");
          await waitFor(
            () =>
              a.exec(`const item = [...document.querySelectorAll('[role="menuitemradio"]')].find((e) => e.textContent.includes("Can view"));
                if (!item) return false; item.click(); return true;`),
            5000,
            "the Can view choice",
          );
          await waitFor(() => sharesOn(folder.id).some((sh) => sh.permission === "locked" && sh.principalId === carol.id), LONG, "Carol's lock on the server");
          await waitFor(() => idle(a), LONG, "the change to end");
          await waitFor(async () => (await treeLock(b, FOLDER)) === "tree-lock member", LONG, "the member lock on bob's folder row");
          await act(b, "await s().openNoteByPath(args[0]);", README);
          await waitFor(async () => (await editorState(b))?.text === "# Readme\n", LONG, "the readme in bob's editor");
          await act(b, "await s().openNoteByPath(args[0]);", NOTE);
          await waitFor(async () => (await editorState(b))?.text?.includes("marker-q1") && (await editorState(b))?.readOnly === false, LONG, "bob's editor writable under Carol's lock");
          await b.exec(`const v = window.__CORVELLE_EDITOR_PANE__.editor(); v.dispatch({ changes: { from: v.state.doc.length, insert: "bob-edits\\n" } });`);
          await waitFor(() => state.noteText(note.docId ?? note.id).includes("bob-edits"), LONG, "bob's edit on the server");
        });

        await check("the owner sets the folder private and the member loses it", async () => {
          // the owner keeps the private folder in the Access list, badged, to open it again later
          await chooseMode(a, "Private");
          expect((await accessError(a)) === null, `error line ${await accessError(a)}`);
          expect((await accessBadge(a, FOLDER)) === "access-badge priv", `the folder's badge ${await accessBadge(a, FOLDER)}`);
          await waitFor(() => sharesOn(folder.id).some((sh) => sh.permission === "denied" && sh.principalType === "org"), LONG, "the deny on the server");
          await waitFor(() => !existsSync(join(vaultB, NOTE)), LONG, "the note gone from bob's folder");
          await act(b, "await s().refreshTree();");
          await waitFor(async () => !(await treeHas(b, NOTE)), LONG, "the note gone from bob's tree");
          // the folder it leaves empty goes with it
          await waitFor(() => !existsSync(join(vaultB, FOLDER)), LONG, "the empty folder gone from bob's folder");
          await act(b, "await s().refreshTree();");
          await waitFor(async () => !(await treeHas(b, FOLDER)), LONG, "the empty folder gone from bob's tree");
          expect((await editorState(b))?.text?.includes("marker-q1") !== true, "bob's editor still shows the note");
          expect(readText(join(vaultB, README)) === "# Readme\n", "the rest of bob's vault went too");
        });

        await check("the owner sets the folder back to shared and the member gets it again", async () => {
          expect(await treeRowInAccess(a, FOLDER), "the private folder left the owner's Access list");
          await chooseMode(a, "Shared");
          expect((await accessError(a)) === null, `error line ${await accessError(a)}`);
          expect(!sharesOn(folder.id).some((sh) => sh.permission === "denied"), `folder shares ${JSON.stringify(sharesOn(folder.id))}`);
          await waitFor(() => readText(join(vaultB, NOTE))?.includes("marker-q1") === true, LONG, "the note back in bob's folder");
          await act(b, "await s().refreshTree();");
          await waitFor(() => treeHas(b, FOLDER), LONG, "the folder back in bob's tree");
          await act(b, "await s().openNoteByPath(args[0]);", NOTE);
          await waitFor(async () => (await editorState(b))?.text?.includes("marker-q1") && (await editorState(b))?.readOnly === false, LONG, "the note back in bob's editor, writable");
        });

        await check("the owner removes the member from the team: he is told once, and his open note reads No access", async () => {
          const notices = () => b.exec(`return [...document.querySelectorAll(".toast-text")].map((e) => e.textContent).filter((t) => t.startsWith("You were removed from"));`);
          await act(a, "await s().removeMember(args[0]);", bob.id);
          const told = await waitFor(async () => ((await notices()).length > 0 ? notices() : null), LONG, "the notice in bob's window");
          expect(told.length === 1 && told[0].includes("Team"), `notices ${JSON.stringify(told)}`);
          await waitFor(async () => (await editorState(b))?.readOnly === true, LONG, "bob's editor read-only");
          const banner = await waitFor(() => b.exec(`return document.querySelector(".editor-lockbanner strong")?.textContent ?? null;`), LONG, "bob's banner");
          expect(banner === "No access", `banner ${banner}`);
          expect((await act(b, "return s().syncStatus;")) === "no-access", "bob's sync status");
          // the socket keeps being refused; he is not told again
          await new Promise((r) => setTimeout(r, 3000));
          expect((await notices()).length === 1, `notices ${JSON.stringify(await notices())}`);
        });
      }, env);
    }, env);
  } finally {
    await srv.stop();
  }
}
