// Start-up of the real program, measured from the moment its process starts:
//   startup_blank_ms  — to the page's own document parsed, before any of the
//                       front end's script has run (the shell loading an
//                       empty page: the floor);
//   startup_home_ms   — to the first frame of the home screen, whose actions
//                       take input from then on;
//   startup_reopen_ms — to the first frame of the vault layout when the last
//                       vault (a large one with a warm index) is reopened;
//   home_idle_web_cpu — processor time of the page's web process per second
//                       of wall clock while the home screen sits idle after
//                       its entrance (its moving background is all that runs).
// The process start is stamped by a wrapper that the driver launches in place
// of the program: it notes the wall clock and replaces itself with the
// program (same process), so the stamp is the program's start. The page's
// times are wall-clock too (performance.timeOrigin plus the entry's time).
import { chmodSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { webCores, webProcesses } from "./webCpu.mjs";

export function startupWrapper(program, dir) {
  const wrapper = join(dir, "desktop-stamped");
  writeFileSync(
    wrapper,
    `#!/bin/bash\n[ -n "$CORVELLE_BENCH_STAMPS" ] && printf '%s\\n' "$EPOCHREALTIME" >> "$CORVELLE_BENCH_STAMPS"\nexec ${JSON.stringify(program)} "$@"\n`,
  );
  chmodSync(wrapper, 0o755);
  return wrapper;
}

// A vault of `notes` notes in folders of 100, each with a title, a tag and links.
function writeVault(root, notes) {
  for (let i = 0; i < notes; i++) {
    const folder = join(root, `area-${String(Math.floor(i / 100)).padStart(3, "0")}`);
    if (i % 100 === 0) mkdirSync(folder, { recursive: true });
    const next = (i + 1) % notes;
    writeFileSync(
      join(folder, `note-${i}.md`),
      `# Note ${i}\n\n#topic-${i % 40}\n\nSee [[note-${next}]] and [[note-${(i * 7) % notes}]].\nSome words about item ${i}.\n`,
    );
  }
}

const lastStamp = (file) => {
  const lines = readFileSync(file, "utf8").trim().split("\n");
  return Number(lines.at(-1).replace(",", ".")) * 1000;
};

// Waits inside the page for a performance mark and returns the page's times.
const pageTimes = (mark) => `
  const name = ${JSON.stringify(mark)};
  const end = Date.now() + 60000;
  while (performance.getEntriesByName(name).length === 0) {
    if (Date.now() > end) throw new Error("no " + name + " mark");
    await new Promise((r) => setTimeout(r, 20));
  }
  const nav = performance.getEntriesByType("navigation")[0];
  return { origin: performance.timeOrigin, parsed: nav.domInteractive, mark: performance.getEntriesByName(name)[0].startTime };`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function startupSuites({ sizes, work, figures }) {
  const stamps = join(work, "stamps.txt");
  writeFileSync(stamps, "");
  const env = { CORVELLE_BENCH_STAMPS: stamps };
  figures.startup = { blank: [], home: [], reopen: [], idleCores: [], notes: sizes.reopenNotes };

  const home = {
    name: "ui-startup-home",
    async run({ launch }) {
      for (let run = 0; run <= sizes.startupRuns; run++) {
        await launch(async (d) => {
          const t = await d.execAsync(pageTimes("corvelle:home-interactive"));
          const start = lastStamp(stamps);
          // the first launch of a fresh home folder only warms the caches
          if (run === 0) return;
          figures.startup.blank.push(t.origin + t.parsed - start);
          figures.startup.home.push(t.origin + t.mark - start);
        }, env);
      }
    },
  };

  const reopen = {
    name: "ui-startup-reopen",
    async run({ launch, tempDir }) {
      const vault = tempDir("large-vault");
      writeVault(vault, sizes.reopenNotes);
      // opening it once builds the index and records it as the last vault
      await launch(async (d) => {
        await d.request("POST", d.s("/timeouts"), { script: 900000 });
        const opened = await d.invoke("open_vault", { path: vault }, 890000);
        if (!opened.ok) throw new Error(`open_vault: ${opened.error ?? "timed out"}`);
      }, env);
      for (let run = 0; run <= sizes.startupRuns; run++) {
        await launch(async (d) => {
          const t = await d.execAsync(pageTimes("corvelle:vault-layout"));
          const start = lastStamp(stamps);
          const shown = await d.exec("return window.__CORVELLE_AUTOMATION__.store.getState().vault?.path ?? null");
          if (shown !== vault) throw new Error(`the layout showed ${shown}, not the last vault`);
          if (run > 0) figures.startup.reopen.push(t.origin + t.mark - start);
        }, env);
      }
    },
  };
  const idle = {
    name: "ui-home-idle",
    async run({ launch, env }) {
      for (let run = 0; run < sizes.idleRuns; run++) {
        await launch(async (d) => {
          await d.execAsync(pageTimes("corvelle:home-interactive"));
          // the entrance takes 1.5 s; what runs after it runs for as long as the screen shows
          await sleep(3000);
          const pids = webProcesses(env.HOME);
          if (pids.length === 0) throw new Error("no web process found for the page");
          figures.startup.idleCores.push(await webCores(pids, sizes.idleSeconds * 1000));
        });
      }
    },
  };
  return [home, reopen, idle];
}
