// Builds the sync benchmark's page script with the front end's own Vite: one
// self-contained script. Unlike the other bench bundles, its command layer
// reaches the program's real bridge: the floor writes the same notes the
// program's sync writes, through the same commands.
import { join } from "node:path";
import { build } from "vite";

export async function buildSyncPageScript(uiDir, outDir) {
  await build({
    root: uiDir,
    configFile: false,
    logLevel: "warn",
    publicDir: false,
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir,
      emptyOutDir: true,
      minify: true,
      lib: { entry: join(uiDir, "bench/syncPage.ts"), formats: ["iife"], name: "CorvelleSyncBenchPage", fileName: () => "sync-bench.js" },
    },
  });
  return join(outDir, "sync-bench.js");
}
