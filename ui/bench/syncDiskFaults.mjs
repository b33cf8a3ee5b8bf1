// Two real instances of the program, each with a home of its own and its
// vault on a real disk, and the team-server double, through a user's day:
// other programs edit, move, rename and empty notes and folders, attachments
// have names in Greek, Japanese and Spanish and are edited in place, a rename
// in the tree is followed by kill -9 within a moment and a restart, one
// instance is killed twice in a row, one goes offline while both change the
// same notes, a note arriving without its text yet is edited, and notes are deleted. Every note carries marker lines; once
// both instances have settled, both disks and the server are compared
// (diskTally.mjs says what counts as lost, doubled, divergent or wrongful
// trash).
//
// Each situation works on notes of its own (their paths and markers start
// with its name), so a fault is counted where it was made, and any of them
// runs alone: CORVELLE_DISK_SITUATIONS=move-folder,attachments.
import { createHash } from "node:crypto";
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, realpathSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { keyringSessionsAvailable, startKeyringSession } from "../e2e/keyringSession.mjs";
import { createExpectation, tallyDisks } from "./diskTally.mjs";

export const DISK_SITUATIONS = [
  "outside-edit",
  "move-note",
  "move-folder",
  "empty-note",
  "app-rename-kill",
  "double-restart",
  "offline-edit",
  "deletes",
  "placeholder-edit",
  "attachments",
];

const PASSWORD = "correct horse battery";
const LONG = 120000;
const act = (d, script, ...args) => d.execAsync(`const s = () => window.__CORVELLE_AUTOMATION__.store.getState(); ${script}`, ...args);
const managerState = (d) => d.execAsync("return window.__CORVELLE_AUTOMATION__.sync?.managerState() ?? null;");
const PNG_HEAD = Buffer.from("89504e470d0a1a0a0000000d49484452", "hex");
const attachmentBytes = (marker) => Buffer.concat([PNG_HEAD, Buffer.from(`\n${marker}\n${createHash("sha256").update(marker).digest("hex")}\n`)]);

// Every file and folder under a vault but the program's own (dot) folders.
function readDisk(root) {
  const files = new Map();
  const folders = new Set();
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (e.name.startsWith(".")) continue;
      const p = join(dir, e.name);
      const rel = relative(root, p).split("\\").join("/");
      if (e.isDirectory()) {
        folders.add(rel);
        walk(p);
      } else if (e.isFile()) {
        files.set(rel, readFileSync(p));
      }
    }
  };
  walk(root);
  const trashRoot = join(root, ".context", "trash");
  const trash = [];
  const walkTrash = (dir) => {
    if (!existsSync(dir)) return;
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walkTrash(p);
      else trash.push(relative(trashRoot, p).split("\\").join("/"));
    }
  };
  walkTrash(trashRoot);
  return { files, folders, trash };
}

function readServer(state, vaultId) {
  const files = new Map();
  for (const n of state.notesOf(vaultId)) files.set(n.relPath, Buffer.from(state.noteText(n.id) ?? "", "utf8"));
  // an attachment's bytes on the server are its newest upload at that path
  const newest = new Map();
  for (const b of state.blobs.values()) {
    if (b.vaultId !== vaultId) continue;
    const had = newest.get(b.relPath);
    if (!had || b.createdAt >= had.createdAt) newest.set(b.relPath, b);
  }
  for (const [p, b] of newest) files.set(p, b.bytes);
  const folders = new Set(state.foldersOf(vaultId).map((f) => f.path));
  return { files, folders };
}

// The pid of the program itself (not its driver or web processes) started
// with this home.
function programPid(home, program) {
  const mark = `HOME=${home}\0`;
  const exe = realpathSync(program);
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === exe && readFileSync(`/proc/${entry}/environ`, "latin1").includes(mark)) return Number(entry);
    } catch {
      // gone, or not ours
    }
  }
  return null;
}

const writeFile = (root, rel, data) => {
  mkdirSync(dirname(join(root, rel)), { recursive: true });
  writeFileSync(join(root, rel), data);
};
const readText = (root, rel) => (existsSync(join(root, rel)) ? readFileSync(join(root, rel), "utf8") : "");

// The page's console, kept in the page and fetched now and then: the program
// writes it nowhere, and a fault is found from what sync said at the time.
const CONSOLE_TAP = `if (!window.__diskConsole) {
  window.__diskConsole = [];
  for (const level of ["log", "info", "warn", "error"]) {
    const was = console[level].bind(console);
    console[level] = (...a) => {
      const text = a.map((v) => (v instanceof Error ? v.stack ?? String(v) : typeof v === "string" ? v : (() => { try { return JSON.stringify(v); } catch { return String(v); } })())).join(" ");
      if (window.__diskConsole.length < 20000) window.__diskConsole.push(new Date().toISOString() + " " + level + " " + text.slice(0, 2000));
      was(...a);
    };
  }
  // native commands and requests that take long are logged with their time
  const slow = (what, began) => {
    const ms = Date.now() - began;
    if (ms > 2000) console.warn("[disk-run] " + what + " took " + ms + " ms");
  };
  const ipc = window.__CORVELLE_IPC__;
  if (ipc) {
    const invoke = ipc.invoke.bind(ipc);
    ipc.invoke = (command, args) => {
      const began = Date.now();
      const p = invoke(command, args);
      p.then(() => slow("command " + command, began), () => slow("command " + command + " (failed)", began));
      return p;
    };
  }
  // each native command's calls and their time, and how late the page's timers ran, since the last look
  window.__diskProfile = {};
  window.__diskLag = [0, 0];
  let tick = performance.now();
  setInterval(() => {
    const now = performance.now();
    const late = Math.max(0, now - tick - 100);
    window.__diskLag[0] += late;
    window.__diskLag[1] = Math.max(window.__diskLag[1], late);
    tick = now;
  }, 100);
  const fetchWas = window.fetch.bind(window);
  window.fetch = (input, init) => {
    const began = Date.now();
    const p = fetchWas(input, init);
    const what = (init?.method ?? "GET") + " " + (() => { try { const u = new URL(String(input?.url ?? input)); return u.pathname; } catch { return String(input); } })();
    // native commands are requests with the bridge's token
    const command = (() => { try { const u = new URL(String(input?.url ?? input)); return u.searchParams.has("t") ? decodeURIComponent(u.pathname.slice(u.pathname.lastIndexOf("/") + 1)) : null; } catch { return null; } })();
    const tally = () => {
      if (command === null) return;
      const t = (window.__diskProfile[command] ??= [0, 0]);
      t[0]++;
      t[1] += Date.now() - began;
    };
    p.then((r) => (tally(), slow(what + " " + r.status, began)), () => (tally(), slow(what + " (failed)", began)));
    return p;
  };
  addEventListener("error", (e) => window.__diskConsole.push(new Date().toISOString() + " uncaught " + (e.error?.stack ?? e.message)));
  addEventListener("unhandledrejection", (e) => window.__diskConsole.push(new Date().toISOString() + " unhandled " + (e.reason?.stack ?? String(e.reason))));
  // a log that starts with this line shows the tap worked, even when sync said nothing
  console.info("[disk-run] console tapped at " + location.href);
}
return true;`;

// pageLogs: a folder that receives each instance's page console as it runs (a-1.log, b-1.log, … per launch)
export function diskFaultSuite({ server, notes, situations, settleMs, figures, log, pageLogs = null }) {
  const { state } = server;
  const chosen = situations.filter((s) => DISK_SITUATIONS.includes(s));
  const on = (name) => chosen.includes(name);
  return {
    name: "sync-disk-faults",
    async run({ launchAs, home, program, tempDir, waitFor, sleep }) {
      // Each computer keeps its sign-in in a keyring of its own: with one
      // keyring for both, B's first start found A's token and came up as A.
      if (!keyringSessionsAvailable()) throw new Error("the disk fault run signs in, so it needs dbus-run-session and gnome-keyring-daemon");
      const keyrings = {};
      const alice = await state.createUser({ name: "Ada Disk", email: "ada@disk.test", password: PASSWORD });
      const bob = await state.createUser({ name: "Bo Disk", email: "bo@disk.test", password: PASSWORD });
      const org = state.createOrganization(alice.id, { name: "Disk", slug: "disk" });
      state.addMember(org.id, bob.id, "admin");
      const vault = state.createVault(org.id, { name: "Disk Notes" });
      const x = createExpectation(DISK_SITUATIONS);
      const folders = { a: join(tempDir("disk-a"), "Disk Notes"), b: join(tempDir("disk-b"), "Disk Notes") };
      for (const f of Object.values(folders)) mkdirSync(f, { recursive: true });
      const A = folders.a;
      const B = folders.b;
      const situationCount = {};

      // The notes every chosen situation starts from, on A's disk before sync.
      for (let i = 0; i < notes; i++) {
        const key = `n${String(i).padStart(5, "0")}`;
        const path = `bulk/f${String(Math.floor(i / 100)).padStart(3, "0")}/${key}.md`;
        writeFile(A, path, x.addNote(key, path, "bulk"));
      }
      const seed = (key, path) => writeFile(A, path, x.addNote(key, path));
      const seedEmpty = (key, path) => {
        x.addNote(key, path);
        x.emptied(key);
        writeFile(A, path, "");
      };
      if (on("outside-edit")) {
        for (const k of ["oe1", "oe2", "oe3"]) seed(k, `outside-edit/${k}.md`);
        seed("oe-txt", "outside-edit/plain.txt");
      }
      if (on("move-note")) {
        for (const k of ["mn1", "mn2", "mn3"]) seed(k, `move-note/${k}.md`);
        seedEmpty("mn-empty", "move-note/blank.md");
      }
      if (on("move-folder")) for (const k of ["mf1", "mf2", "mf3"]) seed(k, `move-folder/inner/${k}.md`);
      if (on("empty-note")) for (const k of ["en1", "en2"]) seed(k, `empty-note/${k}.md`);
      if (on("app-rename-kill")) {
        seed("ark1", "app-rename-kill-note.md");
        seed("ark2", "app-rename-kill-dir/inside.md");
      }
      if (on("double-restart")) for (const k of ["dr1", "dr2"]) seed(k, `double-restart/${k}.md`);
      if (on("offline-edit")) for (const k of ["of1", "of2", "of3"]) seed(k, `offline-edit/${k}.md`);
      if (on("deletes")) {
        seed("de1", "deletes-tree.md");
        for (const k of ["de2", "de3"]) seed(k, `deletes/${k}.md`);
      }
      const attachmentNames = ["Ωmega ü.png", "日本語 図.png", "ñandú.pdf", "edited-in-place.png"];
      if (on("attachments")) {
        for (const name of attachmentNames) {
          const bytes = attachmentBytes(`mk-attachments-${name}`);
          x.attachment(`attachments/${name}`, bytes);
          writeFile(A, `attachments/${name}`, bytes);
        }
      }

      // An instance runs until it is closed or killed; launches in the same
      // home keep its local storage and keyring entry, as a restart does.
      const instances = {};
      const launches = {};
      // Moves what an instance's page logged since the last time into its file.
      async function keepPageLog(who) {
        const inst = instances[who];
        if (!pageLogs || !inst) return;
        const lines = await inst.d
          .exec(
            `const l = window.__diskConsole ?? []; window.__diskConsole = [];
             const p = Object.entries(window.__diskProfile ?? {}).sort((x, y) => y[1][1] - x[1][1]).map(([c, [n, ms]]) => c + " " + n + "x " + ms + " ms").join(", ");
             l.push(new Date().toISOString() + " profile timers late " + Math.round(window.__diskLag?.[0] ?? 0) + " ms (longest " + Math.round(window.__diskLag?.[1] ?? 0) + "); commands: " + p);
             window.__diskProfile = {}; window.__diskLag = [0, 0];
             return l;`,
          )
          .catch(() => null);
        if (lines?.length) appendFileSync(join(pageLogs, `${who}-${inst.launch}.log`), lines.join("\n") + "\n");
      }
      if (pageLogs) mkdirSync(pageLogs, { recursive: true });
      const logTimer = pageLogs ? setInterval(() => void keepPageLog("a").then(() => keepPageLog("b")), 10000) : null;
      function launch(who) {
        let release;
        let gotDriver;
        const driver = new Promise((res, rej) => (gotDriver = { res, rej }));
        const done = launchAs(`disk-${who}`, (d) => {
          gotDriver.res(d);
          return new Promise((r) => (release = r));
        }, { DBUS_SESSION_BUS_ADDRESS: keyrings[who].address }).catch((e) => gotDriver.rej(e));
        return driver.then((d) => ({ d, done, release: () => release?.() }));
      }
      async function start(who, { first }) {
        const user = who === "a" ? alice : bob;
        // a page that does not come up in the harness's time on a loaded machine gets one more launch
        const { d, done, release } = await launch(who).catch((e) => {
          log(`${who}'s launch failed (${e.message}); launching again`);
          return launch(who);
        });
        const inst = { who, d, done, release, pid: programPid(home(`disk-${who}`).HOME, program), launch: (launches[who] = (launches[who] ?? 0) + 1) };
        instances[who] = inst;
        if (pageLogs) await d.exec(CONSOLE_TAP).catch((e) => log(`${who}'s console could not be tapped: ${e.message}`));
        // Signing in, opening a large vault and turning sync on can outlast a
        // script's time: they are started, and their outcome waited for.
        const begin = (call, ...args) =>
          act(d, `window.__diskStep = null; ${call}.then(() => (window.__diskStep = "ok"), (e) => (window.__diskStep = String(e?.message ?? e))); return true;`, ...args);
        const ended = async (what) => {
          const began = Date.now();
          const step = await waitFor(() => d.exec("return window.__diskStep ?? null;"), LONG + notes * 10, what);
          if (step !== "ok") throw new Error(`${what}: ${step}`);
          // a step that took long says so, so a slow start shows where
          if (Date.now() - began > 5000) log(`${what} after ${((Date.now() - began) / 1000).toFixed(1)} s`);
        };
        await waitFor(() => act(d, "return s().authStatus !== 'unknown';"), LONG, "the restored sign-in state");
        const st = await act(d, "return { auth: s().authStatus, vault: s().vault?.path ?? null };");
        // The vault folder is opened before the sign-in: a sign-in with no
        // folder open lands in a new folder of the team's vault and runs its
        // whole first sync there (20,000 notes for B), which this run does not
        // use; opened first, the folder stays local until sync is turned on.
        if (st.vault !== folders[who]) {
          await begin("s().openLocalVault(args[0])", folders[who]);
          await ended(`${who}'s vault opened`);
        }
        // a first start signs in; a restart finds its sign-in in the keyring, as a user's does
        if (!first && st.auth !== "signed-in") log(`${who} came back signed out (${st.auth}); signing in again`);
        if (first || st.auth !== "signed-in") {
          // a double busy with the other instance's 20,000 notes answers slowly
          await begin("s().setServerUrl(args[0])", server.url);
          await ended(`${who}'s server address set`);
          await begin("s().signIn(args[0], args[1])", user.email, PASSWORD);
          await ended(`${who} signed in`);
          const landed = await act(d, "return s().vault?.path ?? null;");
          if (landed !== folders[who]) throw new Error(`${who}'s sign-in left the vault folder for ${landed}`);
        }
        // the member this computer belongs to, never the other one
        const signedInAs = await act(d, "return s().session?.user?.id ?? null;");
        if (signedInAs !== user.id) throw new Error(`${who} is signed in as ${signedInAs}, not as ${user.email}`);
        if (first) {
          // choosing the organisation, as the account menu does; turning sync
          // on then runs the first sync, which the caller waits for
          for (const session of state.sessions.values()) if (session.userId === user.id) session.activeOrganizationId = org.id;
          await begin("s().setServerUrl(args[0])", server.url);
        } else {
          await waitFor(() => act(d, "return s().syncEnabled === true;"), LONG, `sync on again for ${who}`);
        }
        return inst;
      }
      async function kill(who) {
        await keepPageLog(who);
        const inst = instances[who];
        if (inst.pid) process.kill(inst.pid, "SIGKILL");
        inst.release();
        await inst.done;
      }
      async function close(who) {
        await keepPageLog(who);
        instances[who]?.release();
        await instances[who]?.done;
      }
      const roundDone = async (who) => {
        const m = await managerState(instances[who].d).catch(() => null);
        return m?.progress?.phase === "done" || m?.progress?.phase === "error";
      };
      const onDisk = (root, rel, marker) => readText(root, rel).includes(marker);
      // waits a while for a step to arrive, then goes on either way: the tally counts what never came
      const soon = (fn, what) => waitFor(fn, 30000, what).catch(() => log(`${what}: not within 30 s`));
      const append = (root, who, key) => {
        const note = x.notes.get(key);
        const text = x.append(key, who, readText(root, note.path));
        writeFile(root, note.path, text);
        return text.trim().split("\n").pop();
      };
      const mv = (root, from, to) => {
        mkdirSync(dirname(join(root, to)), { recursive: true });
        renameSync(join(root, from), join(root, to));
      };
      const serverHas = (path) => state.notesOf(vault.id).some((n) => n.relPath === path);

      // Renames a tree row in an instance's window, as a double click and typing does.
      async function renameInTree(d, path, typed) {
        const row = `.tree-row[data-tree-path="${path.replace(/"/g, '\\"')}"]`;
        await waitFor(() => d.exec("return !!document.querySelector(arguments[0]);", row), 20000, `the tree row ${path}`);
        // the tree redraws as sync answers, which can take the field away: start again then
        for (let attempt = 1; ; attempt++) {
          await d.exec(
            `const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
             el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, button: 0, clientX: r.left + 40, clientY: r.top + r.height / 2, detail: 2 }));`,
            row,
          );
          const input = await waitFor(() => d.findAll(".tree-rename").then((f) => f[0] ?? null), 10000, "the rename field");
          try {
            await d.request("POST", d.s(`/element/${input}/value`), { text: `${typed}\uE007` });
            return;
          } catch (e) {
            if (attempt >= 4 || !/stale element/.test(e.message)) throw e;
            await sleep(500);
          }
        }
      }
      async function deleteInTree(d, path) {
        const row = `.tree-row[data-tree-path="${path.replace(/"/g, '\\"')}"]`;
        await waitFor(() => d.exec("return !!document.querySelector(arguments[0]);", row), 20000, `the tree row ${path}`);
        await d.exec(
          `const el = document.querySelector(arguments[0]); const r = el.getBoundingClientRect();
           el.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: r.left + 40, clientY: r.top + r.height / 2 }));`,
          row,
        );
        await waitFor(() => d.findAll(".tree-context-menu").then((f) => f.length === 1), 10000, "the context menu");
        const clicked = await d.exec(
          `const b = [...document.querySelectorAll(".tree-context-menu button")].find((e) => e.textContent.trim() === "Delete"); if (!b) return false; b.click(); return true;`,
        );
        if (!clicked) throw new Error("no Delete in the tree's menu");
      }
      // Types a line at the end of the note open in an instance's editor.
      async function typeAtEnd(d, text) {
        await d.exec(`const v = window.__CORVELLE_EDITOR_PANE__?.editor?.(); if (!v) return false;
          v.dispatch({ selection: { anchor: v.state.doc.length } }); v.focus(); return true;`);
        const el = await d.find(".editor-host .cm-content");
        await d.request("POST", d.s(`/element/${el}/value`), { text });
      }
      const editorHas = (d, marker) => d.exec("return window.__CORVELLE_EDITOR_PANE__?.editor?.()?.state.doc.toString().includes(arguments[0]) ?? false;", marker);

      const plan = {
        async "outside-edit"() {
          const m1 = append(A, "a", "oe1");
          append(B, "b", "oe2");
          append(A, "a", "oe-txt");
          await sleep(300);
          append(A, "a", "oe1");
          await soon(() => onDisk(B, "outside-edit/oe1.md", m1), "A's outside edit on B's disk");
          // the same note edited on B once A's edit is there
          append(B, "b", "oe1");
          const m3 = append(A, "a", "oe3");
          await soon(() => onDisk(B, "outside-edit/oe3.md", m3), "A's second note on B's disk");
          append(B, "b", "oe3");
        },
        async "move-note"() {
          // a note moved into a new folder while another new note waits unmapped
          seed("mn-new", "move-note/fresh.md");
          mv(A, "move-note/mn1.md", "move-note/moved/mn1.md");
          x.moved("mn1", "move-note/moved/mn1.md");
          // edited and moved at once
          append(A, "a", "mn2");
          mv(A, "move-note/mn2.md", "move-note/mn2-renamed.md");
          x.moved("mn2", "move-note/mn2-renamed.md");
          // an empty note renamed
          mv(A, "move-note/blank.md", "move-note/blank-renamed.md");
          x.moved("mn-empty", "move-note/blank-renamed.md");
          // and a move on B's disk
          mv(B, "move-note/mn3.md", "move-note/mn3-b.md");
          x.moved("mn3", "move-note/mn3-b.md");
          await soon(() => serverHas("move-note/moved/mn1.md"), "the moved note on the server");
        },
        async "move-folder"() {
          mv(A, "move-folder/inner", "move-folder/outer");
          x.movedFolder("move-folder/inner", "move-folder/outer");
          await soon(() => serverHas("move-folder/outer/mf1.md"), "the moved folder on the server");
        },
        async "empty-note"() {
          writeFile(A, "empty-note/en1.md", "");
          x.emptied("en1");
          writeFile(B, "empty-note/en2.md", "");
          x.emptied("en2");
          await sleep(1500);
        },
        async "app-rename-kill"() {
          // the server hears of the renames late, and A is gone before it does
          const rule = server.faults.add({ method: "PATCH", path: /^\/api\/(notes|folders)\//, delayMs: 4000, userId: alice.id, times: 4 });
          await renameInTree(instances.a.d, "app-rename-kill-note.md", "app-rename-kill-note-renamed");
          await waitFor(() => existsSync(join(A, "app-rename-kill-note-renamed.md")), 10000, "the renamed note on A's disk");
          x.moved("ark1", "app-rename-kill-note-renamed.md");
          await renameInTree(instances.a.d, "app-rename-kill-dir", "app-rename-kill-dir-renamed");
          await waitFor(() => existsSync(join(A, "app-rename-kill-dir-renamed")), 10000, "the renamed folder on A's disk");
          x.movedFolder("app-rename-kill-dir", "app-rename-kill-dir-renamed");
          await sleep(200);
          await kill("a");
          server.faults.remove(rule);
          await start("a", { first: false });
        },
        async "double-restart"() {
          await kill("b");
          append(B, "b", "dr1");
          append(A, "a", "dr2");
          await start("b", { first: false });
          await sleep(800);
          await kill("b");
          append(B, "b", "dr1");
          await start("b", { first: false });
        },
        async "offline-edit"() {
          const rule = server.faults.add({ path: "*", drop: true, userId: bob.id });
          state.setUserOffline(bob.id, true);
          await sleep(1000);
          // both sides change the same notes; B also types into one and closes it
          append(A, "a", "of1");
          append(B, "b", "of1");
          const d = instances.b.d;
          await act(d, "await s().openNoteByPath(args[0]);", "offline-edit/of2.md");
          await waitFor(() => d.exec("return !!window.__CORVELLE_EDITOR_PANE__?.editor?.();"), 20000, "B's editor");
          await sleep(500);
          const typed = x.typed("of2", "b");
          await typeAtEnd(d, `\n${typed}\n`);
          await soon(() => editorHas(d, typed), "B's typed marker in its editor");
          await act(d, "await s().openNoteByPath(args[0]);", "offline-edit/of3.md");
          append(A, "a", "of2");
          await sleep(3000);
          server.faults.remove(rule);
          state.setUserOffline(bob.id, false);
        },
        async deletes() {
          // through A's tree: into A's trash and off the server, so into B's trash too
          await deleteInTree(instances.a.d, "deletes-tree.md");
          await waitFor(() => !existsSync(join(A, "deletes-tree.md")), 10000, "the deleted note gone from A's disk");
          x.removed("de1");
          // by a teammate on the server
          const n3 = state.notesOf(vault.id).find((n) => n.relPath === "deletes/de3.md");
          if (n3) {
            state.deleteNoteAs(bob.id, n3.id);
            x.removed("de3");
          }
          // by another program: a missing file is taken for a wipe and comes back from the server
          rmSync(join(B, "deletes/de2.md"));
          await sleep(1000);
        },
        async "placeholder-edit"() {
          // B hears of A's new note from the registry while its feed of texts is
          // cut, and another program writes into the file B made for it
          const cut = server.faults.add({ path: "/api/vault-sync-token", status: 503, userId: bob.id });
          state.vaultSync.dropSockets({ userId: bob.id, vaultId: vault.id });
          seed("ph1", "placeholder-edit/arriving.md");
          await soon(() => serverHas("placeholder-edit/arriving.md"), "A's new note on the server");
          // a new note on B's disk makes B read the registry without its feed
          writeFile(B, "placeholder-edit/poke.md", x.addNote("ph-poke", "placeholder-edit/poke.md"));
          const arrived = await waitFor(() => existsSync(join(B, "placeholder-edit/arriving.md")), 30000, "the new note's file on B's disk").catch(() => false);
          if (arrived) writeFile(B, "placeholder-edit/arriving.md", x.append("ph1", "b", readText(B, "placeholder-edit/arriving.md")));
          else log("B made no file for A's new note while its feed was cut");
          await sleep(1500);
          server.faults.remove(cut);
          state.vaultSync.dropSockets({ userId: bob.id, vaultId: vault.id });
        },
        async attachments() {
          // a new one while both run, and one edited in place
          const late = "attachments/später ärger.png";
          const bytes = attachmentBytes("mk-attachments-late");
          x.attachment(late, bytes);
          writeFile(A, late, bytes);
          await soon(() => existsSync(join(B, "attachments/edited-in-place.png")), "the attachment on B's disk");
          const edited = attachmentBytes("mk-attachments-edited");
          x.attachment("attachments/edited-in-place.png", edited);
          writeFile(A, "attachments/edited-in-place.png", edited);
        },
      };

      const copies = () => ({ a: readDisk(A), b: readDisk(B), server: readServer(state, vault.id) });
      try {
        for (const who of ["a", "b"]) keyrings[who] = await startKeyringSession(tempDir(`keyring-${who}`));
        const t0 = Date.now();
        // the bound is generous: a loaded machine registers a few dozen notes a second
        const firstSync = LONG + notes * 90;
        // a minute's progress in the log, so a first sync that stalls says where
        let nextNote = Date.now() + 60000;
        const progress = (what, count) => {
          if (Date.now() < nextNote) return;
          nextNote = Date.now() + 60000;
          log(`${what}: ${count()} of ${seeded.length} after ${((Date.now() - t0) / 1000).toFixed(0)} s`);
        };
        const stepFailed = async (who) => {
          const step = await instances[who].d.exec("return window.__diskStep ?? null;").catch(() => null);
          if (step && step !== "ok") throw new Error(`turning sync on for ${who} failed: ${step}`);
          return false;
        };
        const seeded = [...x.notes.values()];
        // The double answers in this process: a check over 20,000 notes ten
        // times a second would take its time from the instances' requests.
        const spaced = (fn) => {
          let next = 0;
          return () => {
            if (Date.now() < next) return false;
            next = Date.now() + (notes > 2000 ? 2000 : 0);
            return fn();
          };
        };
        await start("a", { first: true });
        await waitFor(spaced(async () => {
          const held = new Set(state.notesOf(vault.id).map((n) => n.relPath));
          progress("A's notes on the server", () => seeded.filter((n) => held.has(n.path)).length);
          return seeded.every((n) => held.has(n.path)) || stepFailed("a");
        }), firstSync, "A's notes on the server");
        log(`A's ${seeded.length} notes on the server after ${((Date.now() - t0) / 1000).toFixed(1)} s`);
        // Where the texts are while B joins: on the server, on B's disk, and
        // each manager's round, once a minute.
        const brief = async (who) => {
          const m = await managerState(instances[who].d).catch(() => null);
          return m ? `${m.status} ${m.progress?.phase ?? "?"} ${m.progress?.done ?? "?"}/${m.progress?.total ?? "?"}` : "no answer";
        };
        let nextTexts = Date.now() + 60000;
        const textsReport = async () => {
          if (Date.now() < nextTexts) return;
          nextTexts = Date.now() + 60000;
          const onServer = state.notesOf(vault.id).filter((n) => (state.noteText(n.id) ?? "") !== "").length;
          const onB = seeded.filter((n) => n.exact !== "" && readText(B, n.path) === n.exact).length;
          log(`after ${((Date.now() - t0) / 1000).toFixed(0)} s: texts on the server ${onServer}, B's files with their text ${onB} of ${seeded.length}; a ${await brief("a")}; b ${await brief("b")}`);
        };
        await start("b", { first: true });
        await waitFor(spaced(async () => {
          await textsReport();
          return seeded.every((n) => existsSync(join(B, n.path))) || stepFailed("b");
        }), firstSync, "the notes on B's disk");
        log(`the notes on B's disk after ${((Date.now() - t0) / 1000).toFixed(1)} s`);
        await waitFor(async () => {
          await textsReport();
          return (await roundDone("a")) && (await roundDone("b"));
        }, firstSync, "both first rounds");
        log(`both first rounds done after ${((Date.now() - t0) / 1000).toFixed(1)} s`);
        // A round can end while the texts still come in on B's vault feed:
        // the situations start from both disks holding every seeded text.
        await waitFor(spaced(async () => {
          await textsReport();
          return seeded.every((n) => n.exact === "" || readText(B, n.path) === n.exact) || stepFailed("b");
        }), firstSync, "the seeded texts on B's disk");
        log(`the seeded texts on B's disk after ${((Date.now() - t0) / 1000).toFixed(1)} s`);
        for (const who of ["a", "b"]) await waitFor(() => act(instances[who].d, "return s().syncEnabled === true;"), LONG, `sync on for ${who}`);
        figures.firstSyncMs = Date.now() - t0;
        for (const name of chosen) {
          log(`situation ${name}`);
          try {
            await plan[name]();
          } catch (e) {
            log(`situation ${name} stopped: ${e.message}`);
            situationCount.stopped = [...(situationCount.stopped ?? []), name];
          }
        }
        server.faults.clear();
        state.setUserOffline(alice.id, false);
        state.setUserOffline(bob.id, false);

        // Settled: every copy as expected, or both rounds done and nothing
        // changing on either disk or the server for a while.
        const settleStart = Date.now();
        let last = null;
        let stableSince = Date.now();
        let result;
        for (;;) {
          const now = copies();
          result = tallyDisks(x, now);
          const total = Object.values(result.totals).reduce((s, n) => s + n, 0);
          const print = createHash("sha256");
          for (const c of Object.values(now)) for (const [p, b] of [...c.files].sort(([p1], [p2]) => (p1 < p2 ? -1 : 1))) print.update(p).update(b);
          const sig = print.digest("hex");
          if (sig !== last) {
            last = sig;
            stableSince = Date.now();
          }
          if (total === 0) break;
          const idle = (await roundDone("a")) && (await roundDone("b"));
          if (idle && Date.now() - stableSince > settleMs.stable) break;
          if (Date.now() >= nextNote) {
            nextNote = Date.now() + 60000;
            const brief = async (who) => {
              const m = await managerState(instances[who].d).catch(() => null);
              return m ? `${m.status} ${m.progress?.phase ?? "?"} ${m.progress?.done ?? "?"}/${m.progress?.total ?? "?"}` : "no answer";
            };
            log(`settling after ${((Date.now() - settleStart) / 1000).toFixed(0)} s: ${JSON.stringify(result.totals)}; a ${await brief("a")}; b ${await brief("b")}`);
          }
          if (Date.now() - settleStart > settleMs.bound) {
            log(`not settled within ${settleMs.bound / 1000} s`);
            break;
          }
          await sleep(notes > 2000 ? 5000 : 1000);
        }
        figures.settleMs = Date.now() - settleStart;
        figures.result = result;
        figures.markers = x.markerCount();
        figures.situations = chosen;
        figures.stopped = situationCount.stopped ?? [];
        for (const who of ["a", "b"]) {
          const m = await managerState(instances[who].d).catch(() => null);
          if (result && Object.values(result.totals).some((n) => n)) log(`${who}'s manager at the end: ${JSON.stringify(m)?.slice(0, 600)}`);
        }
      } finally {
        if (logTimer) clearInterval(logTimer);
        await close("b");
        await close("a");
        for (const k of Object.values(keyrings)) await k.stop();
      }
    },
  };
}
