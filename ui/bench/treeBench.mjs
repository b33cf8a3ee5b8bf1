// The file tree over a real vault in the real program: a vault of `notes`
// notes in `folders` folders, one of which holds `bigFolder` notes, opened by
// the core and listed through the program's bridge (see treeViewBench.tsx).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { openWithPage, writeFolders } from "./benchVault.mjs";

const BIG = "big";

function writeVault(root, { notes, folders, bigFolder }) {
  mkdirSync(join(root, BIG), { recursive: true });
  for (let i = 0; i < bigFolder; i++) writeFileSync(join(root, BIG, `note ${i}.md`), `# Big ${i}\n`);
  writeFolders(root, notes - bigFolder, folders - 1);
}

export function treeSuite({ sizes, work, figures, pageScript, css }) {
  return {
    name: "ui-bench-tree",
    async run({ launch }) {
      const vault = join(work, "tree-vault");
      writeVault(vault, sizes.tree);
      await launch(async (d) => {
        const root = await openWithPage(d, vault, { pageScript, css });
        figures.tree = await d.execAsync(
          `return await globalThis.__corvelleBench.measureTreeView(args[0], args[1], args[2]);`,
          root,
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
