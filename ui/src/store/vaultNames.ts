// Names for new remote vaults: the server address slug of an organisation,
// and the folder a vault gets in the vaults root.
import { isApiError } from "../server";
import type { OrgVaults } from "./orgMaps";

export function slugify(name: string): string {
  const slug = name
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "");
  return slug || "vault";
}

export function randomSlugSuffix(): string {
  return Math.random().toString(36).slice(2, 6);
}

const CONFLICT_STATUSES = new Set([400, 409, 422]);
const CONFLICT_WORDS = ["slug", "exist", "taken", "unique", "duplicate"];

export function isSlugConflict(error: unknown): boolean {
  if (!isApiError(error) || !CONFLICT_STATUSES.has(error.status)) return false;
  const body = error.body === undefined || error.body === null ? "" : JSON.stringify(error.body);
  const text = `${error.message} ${body}`.toLowerCase();
  return CONFLICT_WORDS.some((w) => text.includes(w));
}

const SLUG_ATTEMPTS = 6;

// Tries the plain slug, then the slug with random suffixes; the last
// failure, or any failure that is not a taken slug, reaches the caller.
export async function createWithSlug<T>(
  name: string,
  create: (fields: { name: string; slug: string }) => Promise<T>,
  suffix: () => string = randomSlugSuffix,
): Promise<T> {
  const base = slugify(name);
  for (let attempt = 1; ; attempt++) {
    const slug = attempt === 1 ? base : `${base}-${suffix()}`;
    try {
      return await create({ name, slug });
    } catch (e) {
      if (attempt >= SLUG_ATTEMPTS || !isSlugConflict(e)) throw e;
    }
  }
}

const lastSegment = (path: string) => path.replace(/[\\/]+$/, "").split(/[\\/]/).pop()!.toLowerCase();

// The folder names to try for a new vault folder, in order: the slug, then
// the slug with "-2" up to "-999", leaving out the names of bound folders.
export function folderNameCandidates(name: string, orgVaults: OrgVaults): string[] {
  const wanted = slugify(name);
  const taken = new Set(Object.values(orgVaults).map(lastSegment));
  const names = [wanted];
  for (let n = 2; n <= 999; n++) names.push(`${wanted}-${n}`);
  return names.filter((n) => !taken.has(n));
}

export const joinFolder = (root: string, name: string) => `${root.replace(/[\\/]+$/, "")}/${name}`;

// A folder for a new vault that exists neither in the map nor on disk: an
// existing folder may hold another vault's private notes, which must never
// end up uploaded to a team. A failed check counts as taken.
export async function freeVaultFolder(
  root: string,
  name: string,
  orgVaults: OrgVaults,
  exists: (path: string) => Promise<boolean>,
): Promise<string> {
  for (const candidate of folderNameCandidates(name, orgVaults)) {
    const path = joinFolder(root, candidate);
    const there = await exists(path).catch(() => true);
    if (!there) return path;
  }
  throw new Error(`There is no free folder name for “${name}” in the vaults folder.`);
}
