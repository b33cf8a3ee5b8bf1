import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { wasmKernels } from "./tools/wasmKernels.mjs";

// The build output is embedded into the program; the default inline limit
// (4 KiB) decides which small font faces end up as data URLs.
export default defineConfig({
  plugins: [react(), wasmKernels()],
  // the layout worker is bundled on its own and needs the kernels too
  worker: { plugins: () => [wasmKernels()] },
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
});
