import { availableParallelism } from "node:os";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { layoutKernels } from "./build-tools/layoutKernels.mjs";

export default defineConfig({
  plugins: [react(), layoutKernels()],
  test: {
    // A guard against a hang, not a speed check: tests against the double
    // take several seconds on a loaded two-core machine.
    testTimeout: 20000,
    hookTimeout: 20000,
    // Vitest keeps one core free by default, which on a two-core runner
    // leaves one worker and runs every file in turn; many files spend their
    // time waiting on the double or the DOM's set-up, so two overlap well.
    maxWorkers: Math.max(2, availableParallelism() - 1),
    // Components render into a DOM; pure modules run without one, since
    // making a DOM for each of their files was a fifth of the whole run. A
    // module test that needs one says `// @vitest-environment happy-dom`.
    projects: [
      { extends: true, test: { name: "components", include: ["src/**/*.test.tsx"], environment: "happy-dom" } },
      // bench/: the checks of the benchmarks' own comparisons
      { extends: true, test: { name: "modules", include: ["src/**/*.test.ts", "bench/**/*.test.mjs"], environment: "node" } },
    ],
  },
});
