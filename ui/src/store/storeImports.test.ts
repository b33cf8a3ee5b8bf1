// The store sits below the screens: nothing it imports, however indirectly,
// may reach the sign-in screens, which themselves use the store.
import { existsSync, readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const SCREENS = [resolve(SRC, "auth/index.ts"), resolve(SRC, "auth/SignInDialog.tsx"), resolve(SRC, "auth/signInStore.ts")];

function fileOf(from: string, importPath: string): string | null {
  if (!importPath.startsWith(".")) return null;
  const base = resolve(dirname(from), importPath);
  for (const f of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (existsSync(f) && !f.endsWith("/") && /\.tsx?$/.test(f)) return f;
  }
  return null;
}

// Static imports only: a dynamic import() is loaded later and forms no loop.
function reachable(start: string): Set<string> {
  const seen = new Set<string>();
  const todo = [start];
  while (todo.length) {
    const file = todo.pop()!;
    if (seen.has(file)) continue;
    seen.add(file);
    const text = readFileSync(file, "utf8");
    for (const m of text.matchAll(/^\s*(?:import|export)\s[^;]*?from\s+"([^"]+)"/gms)) {
      const next = fileOf(file, m[1]!);
      if (next) todo.push(next);
    }
  }
  return seen;
}

it("the store reaches none of the sign-in screens", () => {
  const reached = reachable(resolve(SRC, "store/index.ts"));
  expect(reached.size).toBeGreaterThan(10);
  expect(SCREENS.filter((f) => reached.has(f)).map((f) => f.slice(SRC.length + 1))).toEqual([]);
});
