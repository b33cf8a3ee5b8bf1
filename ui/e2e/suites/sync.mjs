// Two real instances of the program editing one note of a team vault through
// the team-server double: each signs in as its own member, opens its own
// vault folder, takes the vault's documents over the vault-wide socket into
// its files and binds the note to a live session in the editor. Keys typed
// in one editor reach the other editor and both files; edits made while one
// member is offline meet once it returns; a fresh instance fills an empty
// folder with the server's texts.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { seedTeam, startSignedInDouble } from "../teamDouble.mjs";
import { performActions } from "../harness.mjs";

export const name = "sync";

const PASSWORD = "correct horse battery";
const SHARED_PATH = "shared.md";
const SHARED_TEXT = "# Shared\n\nseed line";
const ARCHIVE_COUNT = 20;
// CI is a machine of two cores running two programs and their web views.
const LONG = 60000;

const archivePath = (i) => `archive/note-${String(i).padStart(2, "0")}.md`;
const archiveText = (i) => `# Note ${i}\n\n${"line of archive text ".repeat(i + 1).trim()}\n`;

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const sync = (d, script, ...args) => d.execAsync(`const sync = window.__CORVELLE_AUTOMATION__.sync; ${script}`, ...args);
const editorText = (d) => d.exec(`return window.__CORVELLE_EDITOR_PANE__?.text() ?? null`);
const readText = (path) => (existsSync(path) ? readFileSync(path, "utf8") : null);
const count = (text, part) => text.split(part).length - 1;

// Real key presses at the end of the open note.
async function typeAtEnd(d, text) {
  await d.exec(`const v = window.__CORVELLE_EDITOR_PANE__.editor(); v.dispatch({ selection: { anchor: v.state.doc.length } }); v.focus();`);
  const actions = [...text].flatMap((c) => [
    { type: "keyDown", value: c },
    { type: "keyUp", value: c },
  ]);
  await performActions(d, [{ type: "key", id: "keyboard", actions }]);
}

export async function run({ launchAs, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "two instances edit one synced note");
  if (!double) return;
  const { srv, state, env } = double;
  const timings = [];
  const timed = async (label, body) => {
    const t0 = Date.now();
    const v = await body();
    timings.push(`${label}: ${Date.now() - t0} ms`);
    return v;
  };

  // Both sign in to the double (each instance keeps its token in memory; the
  // keyring entry, shared by the two, holds whoever signed in last).
  const { alice, bob, vault } = await seedTeam(state, PASSWORD);
  const shared = state.createNote(vault, { relPath: SHARED_PATH, title: "Shared" }, alice.id);
  await state.setNoteText(shared.docId, SHARED_TEXT);
  const sharedDoc = { docId: shared.docId, path: SHARED_PATH };

  async function signInAndOpen(d, user, folder) {
    await waitFor(() => act(d, "return s().authStatus !== 'unknown';"), LONG, "the restored sign-in state");
    await act(d, "await s().setServerUrl(args[0]);", srv.url);
    await act(d, "await s().signIn(args[0], args[1]);", user.email, PASSWORD);
    const signedIn = await act(d, "return s().session?.user.email ?? null;");
    expect(signedIn === user.email, `signed in as ${signedIn}`);
    mkdirSync(folder, { recursive: true });
    await act(d, "await s().openLocalVault(args[0]);", folder);
    await waitFor(() => act(d, "return s().vault?.path ?? null;"), LONG, "the open vault");
    await waitFor(() => d.exec("return !!window.__CORVELLE_AUTOMATION__.sync"), LONG, "the sync handles");
  }

  const openShared = async (d) => {
    await sync(d, "return sync.bindNote(args[0]);", { vaultId: vault.id, ...sharedDoc });
    await act(d, "await s().openNoteByPath(args[0]);", SHARED_PATH);
  };
  const noteSynced = (d) => sync(d, "const n = sync.noteSyncState(); return !!n && n.status === 'synced' && n.isSynced;");
  const settled = (d) =>
    sync(d, "const n = sync.noteSyncState(); return !!n && n.status === 'synced' && n.isSynced && !n.pending;");

  const vaultA = join(tempDir("alice"), "Team Notes");
  const vaultB = join(tempDir("bob"), "Team Notes");
  const fileA = join(vaultA, SHARED_PATH);
  const fileB = join(vaultB, SHARED_PATH);

  try {
    await launchAs("alice", async (a) => {
      await launchAs("bob", async (b) => {
        await check("both instances sign in, open their folders and take the seeded note from the server", async () => {
          await timed("both instances signed in with their vaults open", async () => {
            await Promise.all([signInAndOpen(a, alice, vaultA), signInAndOpen(b, bob, vaultB)]);
          });
          await timed("the seeded note backfilled into both folders", async () => {
            for (const d of [a, b]) await sync(d, "return sync.startVaultSync(args[0]);", { vaultId: vault.id, docs: [sharedDoc] });
            await waitFor(() => readText(fileA) === SHARED_TEXT && readText(fileB) === SHARED_TEXT, LONG, "the note in both folders");
          });
          for (const d of [a, b]) {
            const v = await sync(d, "return sync.vaultSyncState();");
            expect(v.status === "synced", `vault socket ${JSON.stringify(v)}`);
          }
        });

        await check("keys typed in one editor show in the other editor and in both files", async () => {
          // Bob has the note open from its file before it is bound: his
          // editor's own copy of it must not reach the server beside the
          // server's document.
          await act(b, "await s().openNoteByPath(args[0]);", SHARED_PATH);
          await waitFor(async () => (await editorText(b)) === SHARED_TEXT, LONG, "the note from its file in bob's editor");
          await timed("the note bound and synced in both editors", async () => {
            const [, reopened] = await Promise.all([
              openShared(a),
              sync(b, "return sync.bindNote(args[0]);", { vaultId: vault.id, ...sharedDoc }),
            ]);
            expect(reopened.reopened === true, `bob's editor was not reopened: ${JSON.stringify(reopened)}`);
            await waitFor(async () => (await noteSynced(a)) && (await noteSynced(b)), LONG, "both sessions synced");
            await waitFor(async () => (await editorText(a)) === SHARED_TEXT && (await editorText(b)) === SHARED_TEXT, LONG, "the seeded text in both editors");
          });
          const afterA = `${SHARED_TEXT} alice-was-here`;
          const both = `${afterA} bob-too`;
          await timed("alice's keys in bob's editor", async () => {
            await typeAtEnd(a, " alice-was-here");
            await waitFor(async () => (await editorText(b)) === afterA, LONG, "alice's text in bob's editor");
          });
          await typeAtEnd(b, " bob-too");
          await waitFor(async () => (await editorText(a)) === both, LONG, "bob's text in alice's editor");
          await waitFor(() => readText(fileA) === both && readText(fileB) === both, LONG, `both files to read ${JSON.stringify(both)}`);
          await waitFor(async () => (await settled(a)) && (await settled(b)), LONG, "both sessions to have no unconfirmed change");
          expect(state.noteText(shared.docId) === both, `server ${JSON.stringify(state.noteText(shared.docId))}`);
        });

        await check("edits made while one member is offline meet once, in both editors, files and the server", async () => {
          if (typeof state.setUserOffline !== "function") return "the double has no state.setUserOffline yet";
          const before = await editorText(a);
          state.setUserOffline(alice.id, true);
          await waitFor(async () => !(await noteSynced(a)), LONG, "alice's session to lose the server");
          await typeAtEnd(a, " offline-by-alice");
          await typeAtEnd(b, " online-by-bob");
          await waitFor(async () => (await editorText(b)) === `${before} online-by-bob`, LONG, "bob's own edit");
          // alice's edit is in her file, she has not seen bob's, the server has not seen hers
          await waitFor(() => readText(fileA) === `${before} offline-by-alice`, LONG, "alice's offline edit in her file");
          expect((await editorText(a)) === `${before} offline-by-alice`, `alice ${JSON.stringify(await editorText(a))}`);
          expect(!state.noteText(shared.docId).includes("offline-by-alice"), "the server took alice's offline edit");
          state.setUserOffline(alice.id, false);
          const merged = await timed("convergence after alice returned", () =>
            waitFor(
              async () => {
                const [ta, tb] = [await editorText(a), await editorText(b)];
                return ta === tb && ta.includes("offline-by-alice") && ta.includes("online-by-bob") ? ta : null;
              },
              LONG,
              "both editors to hold both edits",
            ),
          );
          for (const part of ["offline-by-alice", "online-by-bob", "alice-was-here", "bob-too", "seed line"]) {
            expect(count(merged, part) === 1, `${part} ${count(merged, part)} times in ${JSON.stringify(merged)}`);
          }
          expect(merged.startsWith(before), `the text before went missing: ${JSON.stringify(merged)}`);
          await waitFor(async () => (await settled(a)) && (await settled(b)), LONG, "both sessions to have no unconfirmed change");
          await waitFor(() => readText(fileA) === merged && readText(fileB) === merged, LONG, "both files to hold the merged text");
          expect(state.noteText(shared.docId) === merged, `server ${JSON.stringify(state.noteText(shared.docId))}`);
        });

        for (const d of [a, b]) await sync(d, "return sync.stopSync();").catch(() => {});
      }, env);
    }, env);

    await launchAs("fresh", async (c) => {
      await check(`a fresh instance backfills a vault of ${ARCHIVE_COUNT + 1} notes into files with the server's texts`, async () => {
        const archive = [];
        for (let i = 0; i < ARCHIVE_COUNT; i++) {
          const note = state.createNote(vault, { relPath: archivePath(i), title: `Note ${i}` }, alice.id);
          await state.setNoteText(note.docId, archiveText(i));
          archive.push({ docId: note.docId, path: archivePath(i) });
        }
        const folder = join(tempDir("fresh"), "Team Notes");
        await signInAndOpen(c, bob, folder);
        const docs = [sharedDoc, ...archive];
        const serverText = new Map(docs.map((doc) => [doc.path, state.noteText(doc.docId)]));
        const start = await sync(c, "return sync.startVaultSync(args[0]);", { vaultId: vault.id, docs });
        expect(start.mapped === docs.length, JSON.stringify(start));
        await timed(`backfill of ${docs.length} notes`, () =>
          waitFor(
            async () => {
              const v = await sync(c, "return sync.vaultSyncState();");
              return v.backfillSettled && docs.every((doc) => readText(join(folder, doc.path)) === serverText.get(doc.path));
            },
            LONG,
            "every note in the folder with the server's text",
          ),
        );
        const v = await sync(c, "return sync.vaultSyncState();");
        expect(v.status === "synced" && v.queued === 0 && v.done === v.total && v.total >= docs.length, JSON.stringify(v));
        expect(v.hotSize === 0, `resident documents ${v.hotSize}`);
        await sync(c, "return sync.stopSync();");
      });
    }, env);
  } finally {
    await srv.stop();
    for (const t of timings) console.log(`     sync timing — ${t}`);
  }
}
