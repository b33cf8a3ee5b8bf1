// Builds the vault-sync measurement (vaultSyncBench.ts) as one ES module for
// Node with the front end's own Vite.
import { join } from "node:path";
import { build } from "vite";

export async function buildVaultSyncModule(uiDir, outDir) {
  await build({
    root: uiDir,
    configFile: false,
    logLevel: "warn",
    publicDir: false,
    ssr: { noExternal: true },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir,
      emptyOutDir: true,
      ssr: join(uiDir, "bench/vaultSyncBench.ts"),
      rollupOptions: { output: { entryFileNames: "vaultSync.mjs", format: "es" } },
    },
  });
  return join(outDir, "vaultSync.mjs");
}
