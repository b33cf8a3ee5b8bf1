// Builds the benchmark's two bundles with the front end's own Vite: one
// self-contained script for the program's page (React and the components
// included, production mode) and one ES module for Node.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { build } from "vite";
import react from "@vitejs/plugin-react";
import { layoutKernels } from "../build-tools/layoutKernels.mjs";

export async function buildBenchBundles(uiDir, outDir) {
  const common = {
    root: uiDir,
    configFile: false,
    logLevel: "warn",
    publicDir: false,
    plugins: [react(), layoutKernels()],
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
  };
  await build({
    ...common,
    // The page's own bridge is a fixed property; the bundle's command layer
    // and its fake use a name of their own instead, so the program's real
    // bridge is neither replaced nor reached.
    define: { ...common.define, "globalThis.__CORVELLE_IPC__": "globalThis.__CORVELLE_BENCH_IPC__" },
    build: {
      outDir: join(outDir, "page"),
      emptyOutDir: true,
      minify: true,
      cssCodeSplit: false,
      lib: { entry: join(uiDir, "bench/pageEntry.ts"), formats: ["iife"], name: "CorvelleBenchPage", fileName: () => "bench.js" },
    },
  });
  await build({
    ...common,
    ssr: { noExternal: true },
    build: {
      outDir: join(outDir, "node"),
      emptyOutDir: true,
      ssr: join(uiDir, "bench/nodeEntry.ts"),
      rollupOptions: { output: { entryFileNames: "bench.mjs", format: "es" } },
    },
  });
  const page = join(outDir, "page");
  const css = readdirSync(page)
    .filter((f) => f.endsWith(".css"))
    .map((f) => readFileSync(join(page, f), "utf8"))
    .join("\n");
  return { pageScript: join(page, "bench.js"), pageDir: page, css, nodeModule: join(outDir, "node", "bench.mjs") };
}
