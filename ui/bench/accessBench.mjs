// Locks and the Access tab over a real vault in the real program: a vault of
// `notes` notes in `folders` folders, opened by the core, with the bench's
// page script measuring inside it (see accessViewBench.tsx).
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

function writeVault(root, { notes, folders }) {
  for (let f = 0; f < folders; f++) {
    const dir = join(root, `folder ${String(f).padStart(4, "0")}`);
    mkdirSync(dir, { recursive: true });
    const count = Math.floor(notes / folders) + (f < notes % folders ? 1 : 0);
    for (let i = 0; i < count; i++) writeFileSync(join(dir, `note ${i}.md`), `# Note ${f}.${i}\n`);
  }
}

export function accessSuite({ sizes, work, figures, pageScript, css }) {
  return {
    name: "ui-bench-access",
    async run({ launch }) {
      const vault = join(work, "access-vault");
      writeVault(vault, sizes);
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
        figures.access = await d.execAsync(
          `return await globalThis.__corvelleBench.measureAccess(args[0], args[1]);`,
          opened.value,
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
