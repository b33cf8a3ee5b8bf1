// The file tree over a real vault in the real program: a vault of `notes`
// notes in `folders` folders, one of which holds `bigFolder` notes, opened by
// the core and listed through the program's bridge (see treeViewBench.tsx).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const BIG = "big";

function writeVault(root, { notes, folders, bigFolder }) {
  mkdirSync(join(root, BIG), { recursive: true });
  for (let i = 0; i < bigFolder; i++) writeFileSync(join(root, BIG, `note ${i}.md`), `# Big ${i}\n`);
  const others = folders - 1;
  const rest = notes - bigFolder;
  for (let f = 0; f < others; f++) {
    const dir = join(root, `folder ${String(f).padStart(4, "0")}`);
    mkdirSync(dir, { recursive: true });
    const count = Math.floor(rest / others) + (f < rest % others ? 1 : 0);
    for (let i = 0; i < count; i++) writeFileSync(join(dir, `note ${i}.md`), `# Note ${f}.${i}\n`);
  }
}

export function treeSuite({ sizes, work, figures, pageScript, css }) {
  return {
    name: "ui-bench-tree",
    async run({ launch }) {
      const vault = join(work, "tree-vault");
      writeVault(vault, sizes.tree);
      await launch(async (d) => {
        await d.request("POST", d.s("/timeouts"), { script: 900000 });
        const opened = await d.invoke("open_vault", { path: vault }, 890000);
        if (!opened.ok) throw new Error(`open_vault: ${opened.error ?? "timed out"}`);
        await d.exec(
          `const style = document.createElement("style"); style.textContent = arguments[0]; document.head.appendChild(style);`,
          css,
        );
        await d.exec(`${pageScript}\nreturn true;`);
        // the program's own layout takes the vault in first
        await new Promise((r) => setTimeout(r, 2000));
        figures.tree = await d.execAsync(
          `return await globalThis.__corvelleBench.measureTreeView(args[0], args[1], args[2]);`,
          opened.value,
          BIG,
          sizes.tree.runs,
        );
      });
    },
  };
}

const percentile = (xs, p) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)];
};

export function reportTree(figures, bench, ratio, median) {
  const t = figures.tree;
  bench("tree_bench_folder_rows", t.openRows, "count");
  bench("tree_open_folder_5000_ms", median(t.openMs), "ms");
  bench("tree_open_folder_listing_ms", median(t.openFloorMs), "ms");
  ratio("tree_open_folder_vs_listing", median(t.openMs) / median(t.openFloorMs));
  bench("tree_order_opened_vault_ms", median(t.sortMs), "ms");
  bench("tree_open_folder_bare_view_ms", median(t.openBareMs), "ms");
  ratio("tree_open_folder_vs_bare_view", median(t.openMs) / median(t.openBareMs));
  bench("tree_scroll_rows", t.scrolledRows, "count");
  bench("tree_scroll_p95_ms", percentile(t.frameMs, 95), "ms");
  bench("tree_scroll_frame_interval_p95_ms", percentile(t.frameIntervalMs, 95), "ms");
  bench("tree_idle_frame_interval_p95_ms", percentile(t.idleIntervalMs, 95), "ms");
  ratio("tree_scroll_vs_idle_frame_interval", percentile(t.frameIntervalMs, 95) / percentile(t.idleIntervalMs, 95));
  bench("tree_refresh_ms", median(t.refreshMs), "ms");
  bench("tree_refresh_listing_ms", median(t.refreshFloorMs), "ms");
  ratio("tree_refresh_vs_listing", median(t.refreshMs) / median(t.refreshFloorMs));
  bench("tree_refresh_listing_per_folder_ms", median(t.refreshPerFolderMs), "ms");
}
