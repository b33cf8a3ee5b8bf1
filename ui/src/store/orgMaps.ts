// What this device remembers about remote vaults, in local storage: the
// folder bound to each organisation, the organisations last listed on each
// server, and the organisation the user last landed in.
import { read, readObject, remove, write } from "./storedPrefs";
import type { Organization } from "./types";

export type OrgVaults = Record<string, string>;

const ORG_VAULTS = "context.orgVaults";
const KNOWN_VAULTS = "context.knownVaults";
const LAST_VAULT = "context.lastVault";

export function readOrgVaults(): OrgVaults {
  const map = readObject<Record<string, unknown>>(ORG_VAULTS);
  return Object.fromEntries(Object.entries(map).filter((e): e is [string, string] => typeof e[1] === "string"));
}

// One folder belongs to at most one organisation: binding it drops any other.
export function bindOrgFolder(orgId: string, path: string): void {
  const map = readOrgVaults();
  let changed = map[orgId] !== path;
  for (const [other, folder] of Object.entries(map)) {
    if (other !== orgId && folder === path) {
      delete map[other];
      changed = true;
    }
  }
  if (!changed) return;
  map[orgId] = path;
  write(ORG_VAULTS, JSON.stringify(map));
}

export function unbindOrg(orgId: string): void {
  const map = readOrgVaults();
  if (!(orgId in map)) return;
  delete map[orgId];
  write(ORG_VAULTS, JSON.stringify(map));
}

function parseList(text: string | null): Organization[] | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return null;
    return value
      .filter((v): v is Record<string, unknown> => !!v && typeof v === "object" && typeof v.id === "string")
      .map((v) => ({ id: v.id as string, name: typeof v.name === "string" ? v.name : "" }));
  } catch {
    return null;
  }
}

// The per-server list first; the older server-independent one as a fallback.
export function readKnownVaults(server: string): Organization[] {
  return parseList(read(`${KNOWN_VAULTS}:${server}`)) ?? parseList(read(KNOWN_VAULTS)) ?? [];
}

export function writeKnownVaults(server: string, orgs: readonly Organization[]): void {
  write(`${KNOWN_VAULTS}:${server}`, JSON.stringify(orgs.map((o) => ({ id: o.id, name: o.name }))));
}

export const readLastVault = (): string | null => read(LAST_VAULT) || null;
export const writeLastVault = (orgId: string) => write(LAST_VAULT, orgId);

// Without an id it always forgets; with one, only when that is the one kept.
export function forgetLastVault(orgId?: string | null): void {
  if (!orgId || read(LAST_VAULT) === orgId) remove(LAST_VAULT);
}
