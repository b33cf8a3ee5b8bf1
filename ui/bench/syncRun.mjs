// The sync benchmark: the team-server double and two instances of the built
// program with homes of their own, under the end-to-end harness (Xvfb and
// WebKitWebDriver). Prints "BENCH <name> <value> <unit>", "RATIO <name>
// <value>" and "RELY <name> <value>" lines, and exits non-zero when a token
// was lost or doubled, the copies never agreed, a backfilled file is wrong, or
// the vault fault run lost, doubled or wrongly trashed a marker.
//
//   node bench/syncRun.mjs <program> [--quick] [--only converge|faults|backfill|vault|disk]
//                          [--situations name,name] [--disk-notes N]
//
// "disk" is the fault run of two instances over real disks (syncDiskFaults.mjs);
// --situations (or CORVELLE_DISK_SITUATIONS) narrows it to some of its situations;
// --disk-notes N (or CORVELLE_DISK_NOTES) sets how many bulk notes it starts from;
// CORVELLE_DISK_PAGE_LOGS=<folder> keeps each instance's page console there.
// "vault" runs in Node alone: the sync manager turning sync on for a large
// vault and an idle registry pass, each against the bare server work, and
// the vault fault run of two devices with their disks in memory.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { runSuites } from "../e2e/harness.mjs";
import { backfillNotes, measureBackfill } from "./syncBackfill.mjs";
import { buildSyncPageScript } from "./syncBundle.mjs";
import { buildVaultSyncModule } from "./vaultSyncBundle.mjs";
import { measureConverge } from "./syncConverge.mjs";
import { DISK_SITUATIONS, diskFaultSuite } from "./syncDiskFaults.mjs";
import { FAULT_NOTE_TEXT, runFaults } from "./syncFaults.mjs";
import { steppedMedian } from "./steppedMedian.mjs";
import { median, PATIENCE_MS, preparePage, openVault, seedTeam, seedVault, SYNC, vaultSyncState } from "./syncSetup.mjs";

const uiDir = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const argv = process.argv.slice(2);
const quick = argv.includes("--quick");
const only = argv.includes("--only") ? argv[argv.indexOf("--only") + 1] : null;
const situationArg = argv.includes("--situations") ? argv[argv.indexOf("--situations") + 1] : process.env.CORVELLE_DISK_SITUATIONS;
const diskNotesArg = argv.includes("--disk-notes") ? argv[argv.indexOf("--disk-notes") + 1] : process.env.CORVELLE_DISK_NOTES;
const program = resolve(argv.find((a, i) => !a.startsWith("--") && !["--only", "--situations", "--disk-notes"].includes(argv[i - 1])) ?? join(uiDir, "../build/desktop"));
const wanted = (part) => only === null || only === part;
if (only !== null && !["converge", "faults", "backfill", "vault", "disk"].includes(only)) {
  console.error(`bench/sync: --only knows "converge", "faults", "backfill", "vault" and "disk", not ${JSON.stringify(only)}`);
  process.exit(2);
}
const situations = situationArg ? situationArg.split(",").map((x) => x.trim()).filter(Boolean) : DISK_SITUATIONS;
const unknownSituations = situations.filter((x) => !DISK_SITUATIONS.includes(x));
if (unknownSituations.length) {
  console.error(`bench/sync: the disk fault run knows the situations ${DISK_SITUATIONS.join(", ")}, not ${unknownSituations.join(", ")}`);
  process.exit(2);
}

const sizes = quick
  ? { keystrokes: 20, faultSeconds: 20, backfillNotes: 500, warmupNotes: 30, vaultNotes: 300, diskNotes: 40, diskSettle: { stable: 10000, bound: 60000 } }
  : { keystrokes: 100, faultSeconds: 180, backfillNotes: 20000, warmupNotes: 200, vaultNotes: 20000, diskNotes: 20000, diskSettle: { stable: 30000, bound: 600000 } };
if (diskNotesArg !== undefined) {
  const n = Number(diskNotesArg);
  if (!Number.isInteger(n) || n < 1) {
    console.error(`bench/sync: --disk-notes takes a whole number of notes above 0, not ${JSON.stringify(diskNotesArg)}`);
    process.exit(2);
  }
  sizes.diskNotes = n;
}
// A's vault feed pauses past this many queued bytes; the fault run floods past it.
const SMALL_INBOUND_BYTES = 64 * 1024;

const bench = (name, value, unit) => console.log(`BENCH ${name} ${value.toFixed(2)} ${unit}`);
const mean = (xs) => xs.reduce((a, b) => a + b, 0) / xs.length;
const ratio = (name, value) => console.log(`RATIO ${name} ${value.toFixed(2)}`);
const rely = (name, value) => console.log(`RELY ${name} ${value}`);

const { startTestServer } = await import(join(uiDir, "../testserver/index.mjs"));
const work = mkdtempSync(join(tmpdir(), "corvelle-bench-sync-"));
const server = await startTestServer();
const figures = {};
let status = 0;

// Both instances sync the shared vault into empty folders of their own and
// wait until its notes are on disk.
async function startShared(d, { member, shared, mapped, folder, inboundQueueMaxBytes, pageScript, waitFor }) {
  await preparePage(d, { url: server.url, member, pageScript, waitFor });
  await openVault(d, folder);
  await d.execAsync(`return await ${SYNC}.startVaultSync(args[0]);`, { vaultId: shared.vault.id, docs: mapped, inboundQueueMaxBytes });
  await waitFor(
    async () => {
      const s = await vaultSyncState(d);
      if (s?.status !== "synced" || !s.backfillSettled) return null;
      return mapped.every((m) => {
        try {
          return readFileSync(join(folder, m.path), "utf8") === shared.docs.find((x) => x.docId === m.docId).text;
        } catch {
          return false;
        }
      });
    },
    PATIENCE_MS,
    "the shared vault's backfill",
  );
}

function twoInstanceSuite({ team, shared, floors, pageScript }) {
  const doc = (path) => shared.docs.find((x) => x.path === path);
  const mapped = ["converge.md", "faults.md", "bulk.md"].map((p) => ({ docId: doc(p).docId, path: p }));
  return {
    name: "sync-two-instances",
    async run({ launch, launchAs, tempDir, waitFor, sleep }) {
      const vaults = [tempDir("vault-a"), tempDir("vault-b")];
      await launch(async (dA) => {
        await launchAs("second", async (dB) => {
          const common = { shared, mapped, pageScript, waitFor };
          await startShared(dA, { ...common, member: team.members[0], folder: vaults[0], inboundQueueMaxBytes: SMALL_INBOUND_BYTES });
          await startShared(dB, { ...common, member: team.members[1], folder: vaults[1] });
          const context = { dA, dB, url: server.url, vaultId: shared.vault.id, members: team.members, waitFor, sleep };
          if (wanted("converge")) {
            const floor = (path) => ({ vaultId: floors.vault.id, ...floors.docs.find((x) => x.path === path) });
            figures.converge = await measureConverge({ ...context, convergeDoc: doc("converge.md"), relayDoc: floor("relay.md"), bareDoc: floor("bare.md"), keystrokes: sizes.keystrokes });
          }
          if (wanted("faults")) {
            figures.faults = await runFaults({
              ...context,
              server,
              doc: doc("faults.md"),
              bulkDoc: doc("bulk.md"),
              vaults,
              seconds: sizes.faultSeconds,
            });
          }
        });
      });
    },
  };
}

function backfillSuite({ team, pageScript, warmup, measured }) {
  return {
    name: "sync-backfill",
    async run({ launch, tempDir, waitFor }) {
      await launch(async (d) => {
        await preparePage(d, { url: server.url, member: team.members[0], pageScript, waitFor });
        figures.backfill = await measureBackfill(d, { url: server.url, member: team.members[0], warmup, measured, tempDir, waitFor });
      });
    },
  };
}

function report() {
  if (figures.disk) {
    const f = figures.disk;
    if (!f.result) throw new Error("the disk fault run ended before its tally");
    bench("sync_disk_markers", f.markers, "count");
    bench("sync_disk_situations", f.situations.length, "count");
    bench("sync_disk_notes", sizes.diskNotes, "count");
    if (f.firstSyncMs !== undefined) bench("sync_disk_first_sync_ms", f.firstSyncMs, "ms");
    bench("sync_disk_settle_ms", f.settleMs, "ms");
    const t = f.result.totals;
    rely("sync_disk_lost", t.lost);
    rely("sync_disk_doubled", t.doubled);
    rely("sync_disk_divergent", t.divergent);
    rely("sync_disk_wrongful_trash", t.wrongfulTrash);
    for (const name of f.situations) {
      const s = f.result.bySituation.get(name) ?? { lost: [], doubled: [], divergent: [], wrongfulTrash: [] };
      console.error(`bench/sync: disk ${name}: lost ${s.lost.length}, doubled ${s.doubled.length}, divergent ${s.divergent.length}, wrongful trash ${s.wrongfulTrash.length}`);
    }
    for (const [name, s] of f.result.bySituation) {
      for (const line of [...s.lost, ...s.doubled, ...s.divergent, ...s.wrongfulTrash].slice(0, 12)) console.error(`bench/sync: disk ${name}: ${line}`);
    }
    if (f.stopped.length) console.error(`bench/sync: disk situations that could not finish: ${f.stopped.join(", ")}`);
    if (t.lost || t.doubled || t.divergent || t.wrongfulTrash || f.stopped.length) status = 1;
  }
  if (figures.vault) {
    const v = figures.vault;
    bench("sync_first_sync_notes", v.notes, "count");
    bench("sync_first_sync_ms", v.managerMs, "ms");
    bench("sync_first_sync_floor_ms", v.floorMs, "ms");
    ratio("first_sync_20k_vs_floor", v.managerMs / v.floorMs);
    bench("sync_idle_pass_ms", v.idlePassMs, "ms");
    bench("sync_idle_listing_ms", v.listingMs, "ms");
    ratio("idle_pass_vs_listing", v.idlePassMs / v.listingMs);
  }
  if (figures.vaultFaults) {
    const f = figures.vaultFaults;
    bench("sync_vault_fault_markers", f.markers, "count");
    rely("vault_lost_markers", f.lost.length);
    rely("vault_duplicated_markers", f.duplicated.length);
    rely("vault_wrongful_trash", f.wrongfulTrash.length);
    console.error(`bench/sync: vault faults fired: ${JSON.stringify(f.events)}; disks and server agreed: ${f.settled}`);
    for (const line of [...f.lost, ...f.duplicated, ...f.wrongfulTrash].slice(0, 20)) console.error(`bench/sync: ${line}`);
    for (const line of f.disagreements.slice(0, 20)) console.error(`bench/sync: vault faults, not settled: ${line}`);
    for (const line of f.orphans) console.error(`bench/sync: vault faults, kept on one disk as an orphan (deleted elsewhere while its text was unconfirmed): ${line}`);
    if (f.lost.length || f.duplicated.length || f.wrongfulTrash.length || !f.settled) {
      console.error("bench/sync: the vault fault run found the faults listed above");
      status = 1;
    }
  }
  if (figures.converge) {
    const { editor, bare, relay } = figures.converge;
    bench("sync_converge_keystrokes", editor.length, "count");
    // medians within the clocks' whole-millisecond steps
    const [e, b, r] = [editor, bare, relay].map(steppedMedian);
    bench("sync_converge_keystroke_ms", e, "ms");
    bench("sync_bare_providers_keystroke_ms", b, "ms");
    bench("sync_relay_char_ms", r, "ms");
    // against bare CodeMirror editors bound by y-codemirror.next to bare providers
    ratio("converge_vs_bare_providers", e / b);
    ratio("converge_vs_relay", e / r);
    console.error(
      `bench/sync: plain medians of the whole-millisecond readings: ${median(editor)} ms the program, ${median(bare)} ms the bare editors, ` +
        `${median(relay)} ms the bare providers (${(median(editor) / median(bare)).toFixed(2)} and ${(median(editor) / median(relay)).toFixed(2)})`,
    );
    console.error(`bench/sync: a key until the typing editor itself shows it: ${median(figures.converge.local).toFixed(1)} ms (median)`);
    // where the time went: sender, the way through the double, receiver
    // (medians, and means in brackets: the pages' clocks step by whole
    // milliseconds, which a mean over the samples resolves)
    const part = (xs) => (xs.length ? `${median(xs).toFixed(1)} (${mean(xs).toFixed(2)})` : "?");
    console.error(`bench/sync: means: ${mean(editor).toFixed(2)} ms the program, ${mean(bare).toFixed(2)} ms the bare editors, ${mean(relay).toFixed(2)} ms the bare providers`);
    for (const [what, st] of Object.entries(figures.converge.stages)) {
      console.error(
        `bench/sync: ${what} stages over ${st.send.length} samples: ${part(st.send)} ms to the first page's socket, ` +
          `${part(st.wire)} ms to the second page's socket, ${part(st.show)} ms to the change there`,
      );
    }
    for (const [what, sh] of Object.entries(figures.converge.shares)) {
      console.error(
        `bench/sync: ${what} editors over ${sh.input.length} samples: first page ${part(sh.toSocket)} ms to the socket ` +
          `(${part(sh.input)} ms until the editor's update, ${part(sh.state)} ms its state); second page ${part(sh.apply)} ms until the editor's update, ${part(sh.theirState)} ms state, ` +
          `${part(sh.theirView)} ms view, ${part(sh.after)} ms until seen`,
      );
    }
  }
  if (figures.backfill) {
    const { floor, program, notes } = figures.backfill;
    bench("sync_backfill_notes", notes, "count");
    bench("sync_backfill_ms", program.ms, "ms");
    bench("sync_backfill_floor_ms", floor.ms, "ms");
    ratio("backfill_20k_vs_floor", program.ms / floor.ms);
    rely("sync_backfill_wrong_files", program.wrong.length);
    // where the time went: the native commands each side called, per note
    for (const [side, run] of [["program", program], ["floor", floor]]) {
      const rows = Object.entries(run.commands ?? {}).sort((x, y) => y[1].ms - x[1].ms);
      const text = rows.map(([name, c]) => `${name} ${(c.count / notes).toFixed(2)}/note ${(c.ms / c.count).toFixed(2)} ms`).join(", ");
      console.error(`bench/sync: backfill ${side} ${run.ms.toFixed(0)} ms; commands: ${text || "none seen"}`);
    }
    if (program.wrong.length) {
      console.error(`bench/sync: backfilled files missing or wrong: ${program.wrong.slice(0, 10).join(", ")}${program.wrong.length > 10 ? ", …" : ""}`);
      status = 1;
    }
    if (floor.wrong.length) throw new Error(`the floor left ${floor.wrong.length} files missing or wrong`);
  }
  if (figures.faults) {
    const f = figures.faults;
    bench("sync_fault_tokens", f.tokens, "count");
    bench("sync_fault_events", f.fired.length, "count");
    rely("sync_lost_tokens", f.lost.length);
    rely("sync_duplicated_tokens", f.duplicated.length);
    rely("sync_divergent_copies", f.divergent);
    if (f.skipped.length) console.error(`bench/sync: the double lacks the switches for: ${f.skipped.join("; ")}`);
    if (f.refused) console.error(`bench/sync: ${f.refused} tokens were refused by the editor while typing (not counted)`);
    for (const line of [...f.lost, ...f.duplicated].slice(0, 20)) console.error(`bench/sync: ${line}`);
    if (f.lost.length || f.duplicated.length || !f.settled) {
      console.error(`bench/sync: faults fired: ${f.fired.join("; ")}`);
      console.error(`bench/sync: sessions at the end: ${JSON.stringify(f.states)}`);
      for (const [where, text] of Object.entries(f.copies)) console.error(`bench/sync: ${where}: ${JSON.stringify(text)}`);
      status = 1;
    }
  }
}

try {
  if (wanted("vault")) {
    const { measureVaultSync, runVaultFaults } = await import(await buildVaultSyncModule(uiDir, join(work, "vault")));
    const ws = await import(join(uiDir, "../testserver/node_modules/ws/wrapper.mjs"));
    // A session destroyed while its socket still connects closes that socket,
    // which `ws` reports as an "error" event; with no listener it ends this
    // process. A browser's socket only reports it, so each socket here listens.
    class WebSocket extends ws.WebSocket {
      constructor(...args) {
        super(...args);
        this.on("error", () => {});
      }
    }
    figures.vault = await measureVaultSync({ url: server.url, notes: sizes.vaultNotes, WebSocketImpl: WebSocket });
    figures.vaultFaults = await runVaultFaults({ server, seconds: sizes.faultSeconds, WebSocketImpl: WebSocket });
  }
  if (wanted("backfill") || wanted("converge") || wanted("faults")) {
    const pageScript = readFileSync(await buildSyncPageScript(uiDir, join(work, "page")), "utf8");
    const team = await seedTeam(server.state);
    const suites = [];
    if (wanted("converge") || wanted("faults")) {
      const shared = await seedVault(server.state, team.org, "Shared", [
        { path: "converge.md", text: "Typed here:\n" },
        { path: "faults.md", text: FAULT_NOTE_TEXT },
        { path: "bulk.md", text: "bulk\n" },
      ]);
      // the floors' notes lie in a vault the instances do not sync, so their
      // vault feeds carry nothing of them while they are measured
      const floors = await seedVault(server.state, team.org, "Floors", [
        { path: "relay.md", text: "" },
        { path: "bare.md", text: "" },
      ]);
      suites.push(twoInstanceSuite({ team, shared, floors, pageScript }));
    }
    if (wanted("backfill")) {
      const seededAt = Date.now();
      const warmup = await seedVault(server.state, team.org, "Warm-up", backfillNotes(sizes.warmupNotes));
      const measured = await seedVault(server.state, team.org, "Backfill", backfillNotes(sizes.backfillNotes));
      console.error(`bench/sync: ${sizes.backfillNotes} notes seeded on the double in ${((Date.now() - seededAt) / 1000).toFixed(1)} s`);
      suites.push(backfillSuite({ team, pageScript, warmup, measured }));
    }
    const run = await runSuites(suites, { program, namesTool: join(dirname(program), "command_names") });
    if (run !== 0) throw new Error("a part of the sync benchmark could not run");
  }
  if (wanted("disk")) {
    figures.disk = {};
    const suite = diskFaultSuite({
      server,
      notes: sizes.diskNotes,
      situations,
      settleMs: sizes.diskSettle,
      figures: figures.disk,
      log: (line) => console.error(`bench/sync: disk: ${line}`),
      pageLogs: process.env.CORVELLE_DISK_PAGE_LOGS || null,
    });
    const run = await runSuites([suite], { program, namesTool: join(dirname(program), "command_names") });
    if (run !== 0) throw new Error("the disk fault run could not run");
  }
} catch (e) {
  console.error(`bench/sync: ${e.stack ?? e}`);
  status = 1;
} finally {
  await server.stop();
  rmSync(work, { recursive: true, force: true });
}
// what was measured is reported even when a later part failed
try {
  report();
} catch (e) {
  console.error(`bench/sync: ${e.stack ?? e}`);
  status = 1;
}
process.exit(status);
