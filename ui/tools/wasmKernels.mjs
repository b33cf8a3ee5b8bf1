// Compiles a C source to WebAssembly when the front end is built or tested:
// an import of "<file>.c?wasm" becomes a module whose default export is the
// module's bytes, base64-encoded. The bytes are made by clang's wasm32
// target from the source in the tree, never kept as a file of their own.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const SUFFIX = ".c?wasm";
const CLANG = process.env.CORVELLE_CLANG ?? "clang-14";

// No C library, no entry point; bulk memory for the compiler's own fills;
// no fused multiply-adds, so the kernels round as the JavaScript they mirror.
const FLAGS = ["--target=wasm32", "-nostdlib", "-O3", "-mbulk-memory", "-ffp-contract=off", "-Wall", "-Wextra", "-Werror",
  "-fuse-ld=lld", "-Wl,--no-entry", "-Wl,--export=__heap_base", "-Wl,--strip-all"];

export function compileWasm(source) {
  const dir = mkdtempSync(join(tmpdir(), "corvelle-wasm-"));
  try {
    const out = join(dir, "out.wasm");
    try {
      execFileSync(CLANG, [...FLAGS, "-o", out, source], { stdio: ["ignore", "pipe", "pipe"] });
    } catch (e) {
      throw new Error(`compiling ${source} to WebAssembly with ${CLANG} failed (scripts/install-deps.sh installs clang-14 and lld-14): ${e.stderr?.toString() || e.message}`);
    }
    return readFileSync(out);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** @returns {import("vite").Plugin} */
export function wasmKernels() {
  return {
    name: "corvelle-wasm-kernels",
    enforce: "pre",
    load(id) {
      if (!id.endsWith(SUFFIX)) return null;
      const source = id.slice(0, -"?wasm".length);
      this.addWatchFile(source);
      return `export default ${JSON.stringify(compileWasm(source).toString("base64"))};`;
    },
  };
}
