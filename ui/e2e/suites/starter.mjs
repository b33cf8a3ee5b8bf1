// The starter content written through the page's own command layer into
// real vaults with a real index: what the index makes of it, and a writer
// that stops at the first failed write.
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

export const name = "starter";

const here = dirname(fileURLToPath(import.meta.url));
const TABLE = JSON.parse(readFileSync(join(here, "../../src/starter/starterTable.json"), "utf8"));

const fileName = (path) => path.split("/").pop().replace(/\.md$/, "");

// Every note and folder below `root`, outside the vault's own .context folder.
function walk(root, dir = root, out = []) {
  for (const e of readdirSync(dir, { withFileTypes: true })) {
    if (e.name === ".context") continue;
    const p = join(dir, e.name);
    out.push(relative(root, p) + (e.isDirectory() ? "/" : ""));
    if (e.isDirectory()) walk(root, p, out);
  }
  return out.sort();
}

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

export async function run({ launch, check, expect, tempDir }) {
  await launch(async (d) => {
    const ok = async (command, args) => {
      const r = await d.invoke(command, args, 15000);
      if (!r.ok) throw new Error(`${command}: ${r.error ?? "timed out"}`);
      return r.value;
    };
    // Captures the page's console errors from here on.
    await d.exec(`window.__errors = []; const e = console.error.bind(console);
      console.error = (...a) => { window.__errors.push(a.map(String).join(" ")); e(...a); };`);

    await check("a vault created from nothing is seeded through the store with the 18 linked notes", async () => {
      const parent = tempDir("vaults");
      const info = await ok("create_vault", { parent, name: "Fresh" });
      const store = await d.execAsync(
        `const a = window.__CORVELLE_AUTOMATION__;
         await a.store.getState().adoptOpenedVault(args[0], { seed: true });
         const s = a.store.getState();
         return { open: s.openNote ? s.openNote.path : null, titles: s.titles.length,
                  root: s.tree.children.map((c) => c.name + (c.isDir ? "/" : "")).sort() };`,
        info,
      );
      expect(store.open === "Welcome.md" && store.titles === 18, JSON.stringify(store));
      expect(
        same(store.root, ["Concepts/", "Examples/", "Getting Started/", "Map of Content.md", "Welcome.md"]),
        `root ${store.root}`,
      );
      const onDisk = walk(info.path).filter((p) => !p.endsWith("/"));
      expect(same(onDisk, TABLE.map((n) => n.path).sort()), `files ${onDisk}`);

      // The index: titles, resolved links as graph edges, the unresolved example.
      const titles = await ok("list_note_titles", { expectedEpoch: info.epoch });
      const byPath = new Map(titles.map((t) => [t.path, t]));
      const wrongTitles = TABLE.filter((n) => byPath.get(n.path)?.title !== n.title).map((n) => n.path);
      expect(titles.length === 18 && wrongTitles.length === 0, `titles wrong for ${wrongTitles}`);

      const pathOfId = new Map(titles.map((t) => [t.id, t.path]));
      const pathOfName = new Map(TABLE.map((n) => [fileName(n.path), n.path]));
      const edges = (await ok("graph_edges", {})).map((e) => `${pathOfId.get(e.source)} → ${pathOfId.get(e.target)}`);
      const expected = TABLE.flatMap((n) =>
        n.links.filter((l) => l !== "wikilink").map((l) => `${n.path} → ${pathOfName.get(l)}`),
      );
      const missing = expected.filter((e) => !edges.includes(e));
      const extra = edges.filter((e) => !expected.includes(e));
      expect(missing.length === 0 && extra.length === 0, `missing ${missing}; extra ${extra}`);
      expect(edges.length === new Set(edges).size, "an edge appears twice");

      const unresolved = await ok("resolve_wikilink", { name: "wikilink" });
      expect(unresolved === null, `wikilink resolved to ${JSON.stringify(unresolved)}`);
      const linked = new Set(edges.flatMap((e) => e.split(" → ")));
      const orphans = TABLE.map((n) => n.path).filter((p) => !linked.has(p));
      expect(orphans.length === 0, `orphans ${orphans}`);
    });

    await check("the writer stops at the first failed write and leaves the notes before it", async () => {
      const parent = tempDir("vaults");
      const info = await ok("create_vault", { parent, name: "Blocked" });
      // A folder where the seventh note goes makes its write fail in the core.
      mkdirSync(join(info.path, "Concepts/Local-first notes.md"), { recursive: true });
      await d.exec("window.__errors = []");
      const result = await d.execAsync("return window.__CORVELLE_AUTOMATION__.writeStarterContent(args[0])", info.epoch);
      expect(result === null, `answered ${result}`);
      const notes = walk(info.path).filter((p) => p.endsWith(".md"));
      const firstSix = TABLE.slice(0, 6).map((n) => n.path);
      expect(same(notes, [...firstSix].sort()), `on disk ${notes}`);
      const titles = await ok("list_note_titles", { expectedEpoch: info.epoch });
      expect(same(titles.map((t) => t.path).sort(), [...firstSix].sort()), `indexed ${titles.map((t) => t.path)}`);
      // The previous vault's open note may still report a read the core refused
      // as stale while the page adopts this vault; only the writer's lines count.
      const errors = (await d.exec("return window.__errors")).filter((e) => e.startsWith("[seed]"));
      expect(errors.length === 1 && errors[0].startsWith("[seed] failed to write starter content"), JSON.stringify(errors));
    });

    await check("a writer pinned to a vault that is no longer open writes nothing", async () => {
      const parent = tempDir("vaults");
      const first = await ok("create_vault", { parent, name: "Earlier" });
      const second = await ok("create_vault", { parent, name: "Later" });
      await d.exec("window.__errors = []");
      const result = await d.execAsync("return window.__CORVELLE_AUTOMATION__.writeStarterContent(args[0])", first.epoch);
      expect(result === null, `answered ${result}`);
      expect(same(walk(first.path), []) && same(walk(second.path), []), `written ${walk(first.path)} ${walk(second.path)}`);
      const errors = await d.exec("return window.__errors");
      expect(errors.length === 1 && /\[seed\] failed to write starter content vault-mismatch/.test(errors[0]), JSON.stringify(errors));
    });
  });
}
