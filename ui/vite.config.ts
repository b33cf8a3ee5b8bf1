import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { layoutKernels } from "./build-tools/layoutKernels.mjs";

// The build output is embedded into the program; the default inline limit
// (4 KiB) decides which small font faces end up as data URLs.
export default defineConfig({
  plugins: [react(), layoutKernels()],
  // the layout worker is bundled on its own and needs the kernels too
  worker: { plugins: () => [layoutKernels()] },
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
});
