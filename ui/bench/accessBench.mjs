// Locks and the Access tab over a real vault in the real program: a vault of
// `notes` notes in `folders` folders, opened by the core, with the bench's
// page script measuring inside it (see accessViewBench.tsx).
import { join } from "node:path";
import { openWithPage, writeFolders } from "./benchVault.mjs";

export function accessSuite({ sizes, work, figures, pageScript, css }) {
  return {
    name: "ui-bench-access",
    async run({ launch }) {
      const vault = join(work, "access-vault");
      writeFolders(vault, sizes.notes, sizes.folders);
      await launch(async (d) => {
        const root = await openWithPage(d, vault, { pageScript, css });
        figures.access = await d.execAsync(
          `return await globalThis.__corvelleBench.measureAccess(args[0], args[1]);`,
          root,
          { runs: sizes.runs, locks: sizes.locks, denies: sizes.denies },
        );
      });
    },
  };
}

export function reportAccess(figures, bench, ratio, median) {
  const a = figures.access;
  bench("tree_locks_rows", a.rows, "count");
  bench("tree_locks_count", a.locks, "count");
  bench("tree_locks_denies", a.denies, "count");
  bench("tree_locks_refresh_scroll_ms", median(a.locksMs), "ms");
  bench("tree_no_locks_refresh_scroll_ms", median(a.noneMs), "ms");
  ratio("tree_locks_vs_none", median(a.locksMs) / median(a.noneMs));
  bench("access_open_first_rows_ms", median(a.accessFirstMs), "ms");
  bench("tree_first_paint_ms", median(a.treeFirstMs), "ms");
  ratio("access_open_vs_tree", median(a.accessFirstMs) / median(a.treeFirstMs));
}
