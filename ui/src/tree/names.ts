// Names the tree gives and accepts: the next free "Untitled N", and what a
// typed rename becomes.
import { baseName, parentOf } from "./treeOrder";

export const FROZEN_CREATE = "This vault's root is frozen — create this inside a folder instead.";
export const FROZEN_DROP = "This vault's root is frozen — drop this inside a folder.";
export const FROZEN_MENU = "This vault's root is frozen — new notes and folders go inside a folder.";

// "Untitled", then "Untitled 1" … "Untitled 49".
export function candidateNames(base: string): string[] {
  return [base, ...Array.from({ length: 49 }, (_, i) => `${base} ${i + 1}`)];
}

// Only this answer means "try the next number"; anything else is a real failure.
export const isNameTaken = (error: unknown): boolean => /already exists/i.test(String(error));

const IGNORED = new Set(["dist", "venv", "build", "target", "vendor", "__pycache__", "node_modules"]);
export const isIgnoredName = (name: string): boolean => name.startsWith(".") || IGNORED.has(name);

export type RenameDecision = { kind: "none" } | { kind: "refused"; message: string } | { kind: "rename"; to: string };

export const SLASH_REFUSED = "A name can't contain “/” or “\\” — that would move the item elsewhere.";
export const IGNORED_REFUSED =
  "That name would hide the item: names starting with “.” and dist, venv, build, target, vendor, __pycache__ and node_modules are left out of the vault.";

export function renameDecision(path: string, isDir: boolean, typed: string): RenameDecision {
  const current = baseName(path);
  let name = typed.trim();
  if (name === "" || name === current) return { kind: "none" };
  if (/[/\\]/.test(name)) return { kind: "refused", message: SLASH_REFUSED };
  if (!isDir) {
    const ext = /\.[^./\\]+$/.exec(current)?.[0];
    if (ext && !name.toLowerCase().endsWith(ext.toLowerCase())) name += ext;
  }
  if (isIgnoredName(name)) return { kind: "refused", message: IGNORED_REFUSED };
  const parent = parentOf(path);
  const to = parent ? `${parent}/${name}` : name;
  return to === path ? { kind: "none" } : { kind: "rename", to };
}
