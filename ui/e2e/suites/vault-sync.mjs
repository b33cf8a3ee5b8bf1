// Two real instances of the program syncing whole vault folders through the
// team-server double, with sync turned on by the store as a user would: the
// first member's notes and attachment reach the server, the second member's
// empty folder receives them as files, attachments with names beyond Latin-1
// and one edited in place follow while both run, a note another member deletes goes to
// both trashes, a move made by another program on one disk is followed on the
// other, a move another member makes on the server is followed in both, a
// folder another program moves is one folder move everywhere, and a mass
// delete past the safety limit is refused and reported.
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { seedTeam, signInAndSync, startSignedInDouble } from "../teamDouble.mjs";

export const name = "vault-sync";

const PASSWORD = "correct horse battery";
const LONG = 90000;
const BULK = 8;

const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const managerState = (d) => d.execAsync("return window.__CORVELLE_AUTOMATION__.sync?.managerState() ?? null;");
const readText = (path) => (existsSync(path) ? readFileSync(path, "utf8") : null);

// Every file under a folder, by path relative to it.
function walk(root, base = root, out = []) {
  if (!existsSync(root)) return out;
  for (const e of readdirSync(root, { withFileTypes: true })) {
    const p = join(root, e.name);
    if (e.isDirectory()) walk(p, base, out);
    else out.push(relative(base, p).split("\\").join("/"));
  }
  return out;
}
const trashed = (vault, relPath) => walk(join(vault, ".context", "trash")).filter((p) => p.endsWith(`/${relPath}`));

// A 1×1 PNG, named by content as the editor names attachments.
const PNG = Buffer.from(
  "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c4890000000d4944415478da63f8cfc0f01f0005000201a5f2b9e60000000049454e44ae426082",
  "hex",
);
const PNG_PATH = `attachments/${createHash("sha256").update(PNG).digest("hex").slice(0, 16)}.png`;

const NOTES = {
  "welcome.md": "# Welcome\n\nmarker-welcome\n",
  "notes/plan.md": "# Plan\n\nmarker-plan\n",
  ...Object.fromEntries(Array.from({ length: BULK }, (_, i) => [`bulk/b${i}.md`, `# Bulk ${i}\n\nmarker-bulk-${i}\n`])),
  "shelf/one.md": "# One\n\nmarker-shelf-one\n",
  // an empty note has no text to be matched by
  "shelf/empty.md": "",
};

export async function run({ launchAs, check, expect, waitFor, tempDir }) {
  const double = await startSignedInDouble(check, "two instances sync whole vaults");
  if (!double) return;
  const { srv, state, env } = double;

  const { alice, bob, org, vault } = await seedTeam(state, PASSWORD);
  const serverNotes = () => new Map(state.notesOf(vault.id).map((n) => [n.relPath, n]));

  const vaultA = join(tempDir("alice"), "Team Notes");
  const vaultB = join(tempDir("bob"), "Team Notes");
  mkdirSync(vaultA, { recursive: true });
  mkdirSync(vaultB, { recursive: true });
  for (const [p, text] of Object.entries(NOTES)) {
    mkdirSync(dirname(join(vaultA, p)), { recursive: true });
    writeFileSync(join(vaultA, p), text);
  }
  mkdirSync(join(vaultA, "attachments"), { recursive: true });
  writeFileSync(join(vaultA, PNG_PATH), PNG);

  // Signs in, opens the folder, makes the organisation active on the server
  // and lets the store turn sync on as it does after reading the session.
  async function turnOn(d, user, folder) {
    await signInAndSync(d, { state, waitFor, url: srv.url, user, password: PASSWORD, orgId: org.id, folder, timeout: LONG });
    await waitFor(() => d.exec("return !!window.__CORVELLE_AUTOMATION__.sync"), LONG, "the sync handles");
    // The page's console is not captured: keep its last lines for a failure's report.
    await d.exec(`if (!window.__vaultSyncLog) {
      const log = (window.__vaultSyncLog = []);
      for (const level of ["log", "warn", "error"]) {
        const orig = console[level].bind(console);
        console[level] = (...a) => {
          log.push(new Date().toISOString().slice(11, 23) + " " + level + " " + a.map((x) => (x instanceof Error ? x.message : typeof x === "string" ? x : JSON.stringify(x))).join(" "));
          if (log.length > 200) log.shift();
          orig(...a);
        };
      }
    }`);
  }

  // What both instances, both disks and the server hold, for a failure's message.
  async function picture(a, b) {
    const one = async (who, d, folder) => {
      const m = await managerState(d).catch((e) => `unreadable: ${e.message}`);
      const map = await act(d, "return s().docIdByPath ?? null;").catch(() => null);
      const log = await d.exec("return window.__vaultSyncLog ?? [];").catch(() => []);
      return `${who}: files ${walk(folder).filter((p) => !p.startsWith(".context/"))}; state ${JSON.stringify(m)}; map ${JSON.stringify(map)}; log\n  ${log.slice(-40).join("\n  ")}`;
    };
    const server = state.notesOf(vault.id).map((n) => `${n.id}=${n.relPath}`);
    return `\n${await one("alice", a, vaultA)}\n${await one("bob", b, vaultB)}\nserver ${server}`;
  }
  const explained = async (a, b, body) => {
    try {
      await body();
    } catch (e) {
      throw new Error(`${e.message}${await picture(a, b)}`);
    }
  };

  const roundDone = (d) => managerState(d).then((m) => m?.progress?.phase === "done" || m?.progress?.phase === "error");

  try {
    await launchAs("alice", async (a) => {
      await launchAs("bob", async (b) => {
        await check("the first member's notes and attachment reach the server when sync is turned on", async () => {
          await turnOn(a, alice, vaultA);
          await waitFor(
            () => Object.entries(NOTES).every(([p, text]) => serverNotes().has(p) && state.noteText(serverNotes().get(p).id) === text),
            LONG,
            "every note with its text on the server",
          );
          await waitFor(() => [...state.blobs.values()].some((blob) => blob.vaultId === vault.id && blob.relPath === PNG_PATH), LONG, "the attachment on the server");
          await waitFor(() => roundDone(a), LONG, "alice's first round");
          const m = await managerState(a);
          expect(m.progress.phase === "done" && m.failures.length === 0, `alice ${JSON.stringify(m)}`);
          expect(serverNotes().size === Object.keys(NOTES).length, `server notes ${[...serverNotes().keys()]}`);
        });

        await check("the second member gets every note and attachment as files", async () => {
          await turnOn(b, bob, vaultB);
          await waitFor(
            () => Object.entries(NOTES).every(([p, text]) => readText(join(vaultB, p)) === text),
            LONG,
            "every note in bob's folder",
          );
          await waitFor(() => existsSync(join(vaultB, PNG_PATH)) && readFileSync(join(vaultB, PNG_PATH)).equals(PNG), LONG, "the attachment in bob's folder");
          await waitFor(() => roundDone(b), LONG, "bob's first round");
          expect(serverNotes().size === Object.keys(NOTES).length, `server notes after bob ${[...serverNotes().keys()]}`);
        });

        await check("attachments named in Greek, Japanese and Spanish, and one edited in place, reach the other member while both run", async () => {
          await explained(a, b, async () => {
            const named = { "attachments/Ωmega ü.png": Buffer.concat([PNG, Buffer.from("el")]), "attachments/日本語 図.png": Buffer.concat([PNG, Buffer.from("jp")]), "attachments/ñandú.pdf": Buffer.from("%PDF-1.4 v1") };
            for (const [p, bytes] of Object.entries(named)) writeFileSync(join(vaultA, p), bytes);
            const sameIn = (folder, p, bytes) => existsSync(join(folder, p)) && readFileSync(join(folder, p)).equals(bytes);
            await waitFor(() => Object.entries(named).every(([p, bytes]) => sameIn(vaultB, p, bytes)), LONG, "the named attachments in bob's folder");
            const names = new Set([...state.blobs.values()].filter((blob) => blob.vaultId === vault.id).map((blob) => blob.relPath));
            expect(Object.keys(named).every((p) => names.has(p)), `server blob paths ${[...names]}`);
            const edited = Buffer.from("%PDF-1.4 v2, edited in place");
            writeFileSync(join(vaultA, "attachments/ñandú.pdf"), edited);
            await waitFor(() => sameIn(vaultB, "attachments/ñandú.pdf", edited), LONG, "the edit in bob's folder");
            expect(walk(join(vaultB, "attachments")).length === 4, `bob's attachments ${walk(join(vaultB, "attachments"))}`);
          });
        });

        await check("a note another member deletes goes to the trash of both folders", async () => {
          const plan = serverNotes().get("notes/plan.md");
          state.deleteNoteAs(bob.id, plan.id);
          for (const [who, folder] of [["alice", vaultA], ["bob", vaultB]]) {
            await waitFor(() => !existsSync(join(folder, "notes/plan.md")) && trashed(folder, "notes/plan.md").length === 1, LONG, `the note in ${who}'s trash`);
            const [inTrash] = trashed(folder, "notes/plan.md");
            expect(readText(join(folder, ".context", "trash", inTrash)) === NOTES["notes/plan.md"], `${who}'s trashed copy`);
          }
          expect(!serverNotes().has("notes/plan.md"), "the note came back on the server");
        });

        await check("a move by another program on one disk is followed on the other", () => explained(a, b, async () => {
          mkdirSync(join(vaultA, "moved"), { recursive: true });
          renameSync(join(vaultA, "welcome.md"), join(vaultA, "moved/welcome.md"));
          await waitFor(() => serverNotes().has("moved/welcome.md") && !serverNotes().has("welcome.md"), LONG, "the move on the server");
          await waitFor(
            () => readText(join(vaultB, "moved/welcome.md")) === NOTES["welcome.md"] && !existsSync(join(vaultB, "welcome.md")),
            LONG,
            "the move in bob's folder",
          );
          const copies = state.notesOf(vault.id).filter((n) => state.noteText(n.id).includes("marker-welcome"));
          expect(copies.length === 1, `welcome on the server ${copies.length} times`);
          expect(trashed(vaultB, "welcome.md").length === 0, "bob's copy went to the trash instead of moving");
        }));

        await check("a move another member makes on the server is followed in both folders", () => explained(a, b, async () => {
          const note = serverNotes().get("moved/welcome.md");
          state.moveNoteAs(bob.id, note.id, "welcome-back.md");
          for (const [who, folder] of [["alice", vaultA], ["bob", vaultB]]) {
            await waitFor(
              () => readText(join(folder, "welcome-back.md")) === NOTES["welcome.md"] && !existsSync(join(folder, "moved/welcome.md")),
              LONG,
              `the move in ${who}'s folder`,
            );
          }
          await waitFor(async () => (await roundDone(a)) && (await roundDone(b)), LONG, "both rounds");
          expect(serverNotes().has("welcome-back.md") && !serverNotes().has("moved/welcome.md"), `server ${[...serverNotes().keys()]}`);
        }));

        await check("a folder moved by another program moves as one folder on the server and on the other disk", () => explained(a, b, async () => {
          const before = Object.fromEntries(["one.md", "empty.md"].map((n) => [n, serverNotes().get(`shelf/${n}`).id]));
          renameSync(join(vaultA, "shelf"), join(vaultA, "stack"));
          await waitFor(() => serverNotes().has("stack/one.md") && serverNotes().has("stack/empty.md"), LONG, "the notes under the new folder on the server");
          for (const [n, id] of Object.entries(before)) expect(serverNotes().get(`stack/${n}`).id === id, `stack/${n} is another document`);
          await waitFor(
            () => readText(join(vaultB, "stack/one.md")) === NOTES["shelf/one.md"] && readText(join(vaultB, "stack/empty.md")) === "" && !existsSync(join(vaultB, "shelf")),
            LONG,
            "the move in bob's folder",
          );
          await waitFor(async () => (await roundDone(a)) && (await roundDone(b)), LONG, "both rounds");
          const folders = state.foldersOf(vault.id).map((f) => f.path);
          expect(folders.includes("stack") && !folders.some((f) => f === "shelf" || f.startsWith("shelf/")), `server folders ${folders}`);
          expect(!existsSync(join(vaultA, "shelf")) && !existsSync(join(vaultB, "shelf")), "the old folder came back on a disk");
          expect(![...serverNotes().keys()].some((p) => p.startsWith("shelf/")), `server notes ${[...serverNotes().keys()]}`);
        }));

        await check("a mass delete past the safety limit is refused and reported", async () => {
          for (let i = 0; i < BULK; i++) state.deleteNoteAs(bob.id, serverNotes().get(`bulk/b${i}.md`).id);
          await waitFor(
            async () => (await managerState(a))?.failures?.some((f) => /refused: \d+ deletions in one pass exceeds the \d+ safety limit/.test(f.reason)),
            LONG,
            "the refusal in alice's failures",
          );
          for (let i = 0; i < BULK; i++) {
            expect(readText(join(vaultA, `bulk/b${i}.md`)) === NOTES[`bulk/b${i}.md`], `alice's bulk/b${i}.md`);
          }
          expect(trashed(vaultA, "bulk/b0.md").length === 0, "a refused delete went to the trash");
          await waitFor(() => roundDone(a), LONG, "alice's round after the refusal");
          const m = await managerState(a);
          expect(m.progress.phase === "error", `the round ${JSON.stringify(m.progress)}`);
        });
      }, env);
    }, env);
  } finally {
    await srv.stop();
  }
}
