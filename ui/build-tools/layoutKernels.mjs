// Compiles the layout's force kernels (src/graph/worker/kernels/*.cpp) to
// WebAssembly with clang's wasm32 target and hands them to the bundle as the
// module "virtual:layout-kernels", whose default export is the binary in
// base64. The bytes travel inside the script that uses them, so the layout
// worker needs no second request and tests in Node load them the same way.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const ID = "virtual:layout-kernels";
const RESOLVED = "\0" + ID;
export const KERNELS_SOURCE = join(dirname(fileURLToPath(import.meta.url)), "../src/graph/worker/kernels/layoutKernels.cpp");

// clang-14 is what the install script provides; CLANG names another.
const COMPILERS = process.env.CLANG ? [process.env.CLANG] : ["clang-14", "clang"];
const FLAGS = [
  "--target=wasm32",
  "-nostdlib",
  "-ffreestanding",
  "-fno-exceptions",
  "-fno-rtti",
  "-std=c++20",
  "-O2",
  // a fused multiply-add would round differently from the TypeScript twins
  "-ffp-contract=off",
  "-Wall",
  "-Wextra",
  "-Werror",
  "-Wl,--no-entry",
  "-Wl,--strip-all",
];

let cached = null;

/** The kernels' binary, compiled again when the source changed. */
export function compileLayoutKernels(source = KERNELS_SOURCE) {
  const stamp = statSync(source).mtimeMs;
  if (cached && cached.source === source && cached.stamp === stamp) return cached.bytes;
  const dir = mkdtempSync(join(tmpdir(), "layout-kernels-"));
  const out = join(dir, "layoutKernels.wasm");
  const failures = [];
  try {
    for (const cc of COMPILERS) {
      try {
        execFileSync(cc, [...FLAGS, "-o", out, source], { stdio: ["ignore", "ignore", "pipe"] });
        const bytes = readFileSync(out);
        cached = { source, stamp, bytes };
        return bytes;
      } catch (e) {
        failures.push(`${cc}: ${e.code === "ENOENT" ? "not installed" : String(e.stderr ?? e.message).trim()}`);
      }
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  throw new Error(`the layout kernels could not be compiled to WebAssembly (scripts/install-deps.sh installs clang-14 and lld):\n${failures.join("\n")}`);
}

/** The Vite plugin that serves the compiled kernels. */
export function layoutKernels() {
  return {
    name: "layout-kernels",
    resolveId(id) {
      return id === ID ? RESOLVED : null;
    },
    load(id) {
      if (id !== RESOLVED) return null;
      this.addWatchFile(KERNELS_SOURCE);
      return `export default ${JSON.stringify(compileLayoutKernels().toString("base64"))};\n`;
    },
  };
}
