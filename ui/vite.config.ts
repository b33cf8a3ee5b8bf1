import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The build output is embedded into the program; the default inline limit
// (4 KiB) decides which small font faces end up as data URLs.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
});
