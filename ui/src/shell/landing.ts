// The landing decisions: from the user's organisations, the open folder and
// its vault stamp, what happens after a sign-in and where sync is turned on.
// Pure functions; the store gathers the inputs fresh and carries out the result.
import { isSameServer } from "../commands";
import { parseVaultStamp } from "./vaultStamp";

export type OrgVaults = Record<string, string>;

export interface LandingInputs {
  orgIds: readonly string[];
  requestedOrgId: string | null;
  joiningWithCode: boolean;
  openPath: string | null;
  orgVaults: OrgVaults;
  activeOrganizationId: string | null;
  rememberedOrgId: string | null;
  stampedOrgId: string | null;
}

export type Landing =
  | { kind: "nothing" }
  | { kind: "switch"; orgId: string }
  | { kind: "enable-sync" }
  | { kind: "stay-local" };

const known = (id: string | null | undefined, orgIds: readonly string[]): id is string =>
  typeof id === "string" && id !== "" && orgIds.includes(id);

// The first organisation bound to the folder, in the map's order.
function boundOrgOf(orgVaults: OrgVaults, path: string | null): string | null {
  if (path === null) return null;
  for (const [orgId, folder] of Object.entries(orgVaults)) if (folder === path) return orgId;
  return null;
}

export function decideLanding(i: LandingInputs): Landing {
  if (i.joiningWithCode) return { kind: "nothing" };
  if (known(i.requestedOrgId, i.orgIds)) return { kind: "switch", orgId: i.requestedOrgId };
  const bound = boundOrgOf(i.orgVaults, i.openPath);
  const candidate = known(bound, i.orgIds) ? bound : known(i.stampedOrgId, i.orgIds) ? i.stampedOrgId : null;
  if (i.openPath !== null && candidate !== null) {
    return candidate === i.activeOrganizationId ? { kind: "enable-sync" } : { kind: "switch", orgId: candidate };
  }
  // A folder bound to an organisation the user no longer has falls through
  // and lands elsewhere; only an unbound folder stays local.
  if (i.openPath !== null && bound === null) return { kind: "stay-local" };
  if (known(i.activeOrganizationId, i.orgIds)) return { kind: "switch", orgId: i.activeOrganizationId };
  if (known(i.rememberedOrgId, i.orgIds)) return { kind: "switch", orgId: i.rememberedOrgId };
  if (i.orgIds.length > 0) return { kind: "switch", orgId: i.orgIds[0] };
  return { kind: "nothing" };
}

export interface SyncTargetInputs {
  orgIds: readonly string[];
  orgVaults: OrgVaults;
  openPath: string | null;
  activeOrganizationId: string | null;
  stampedOrgId: string | null;
  stampedServer: string | null;
  currentServer: string | null;
}

export type SyncTarget =
  | { kind: "retry-active"; orgId: string }
  | { kind: "switch"; orgId: string }
  | { kind: "foreign-server"; staleOrgId: string }
  | { kind: "blocked-foreign"; orgId: string }
  | { kind: "create-vault" };

// Both servers known and not the same one.
const fromOtherServer = (stampedServer: string | null, currentServer: string | null) =>
  !!stampedServer && !!currentServer && !isSameServer(stampedServer, currentServer);

export function decideSyncTarget(i: SyncTargetInputs): SyncTarget {
  const toOrg = (orgId: string): SyncTarget =>
    orgId === i.activeOrganizationId ? { kind: "retry-active", orgId } : { kind: "switch", orgId };
  const bound = boundOrgOf(i.orgVaults, i.openPath);
  if (bound !== null && i.orgIds.includes(bound)) return toOrg(bound);
  if (i.stampedOrgId && i.orgIds.includes(i.stampedOrgId)) return toOrg(i.stampedOrgId);
  if (i.stampedOrgId && fromOtherServer(i.stampedServer, i.currentServer)) {
    return { kind: "foreign-server", staleOrgId: i.stampedOrgId };
  }
  if (i.stampedOrgId) return { kind: "blocked-foreign", orgId: i.stampedOrgId };
  return { kind: "create-vault" };
}

// A stamp for another organisation blocks sync unless it is known to come
// from another server.
export function isSyncBlockedByStamp(i: {
  stampedOrgId: string | null;
  stampedServer: string | null;
  targetOrgId: string | null;
  currentServer: string | null;
}): boolean {
  if (!i.stampedOrgId || i.stampedOrgId === i.targetOrgId) return false;
  return !fromOtherServer(i.stampedServer, i.currentServer);
}

export interface FolderCandidate {
  path: string;
  stamp: string | null;
}

// Finds a folder for an organisation that has none bound: its own stamp
// first, else a stamp that names one of its server vaults but no organisation.
export function pickRediscoveredFolder(
  orgId: string,
  candidates: readonly FolderCandidate[],
  orgVaults: OrgVaults,
  serverVaultIds: ReadonlySet<string> | readonly string[],
): string | null {
  const vaultIds = new Set(serverVaultIds);
  const boundElsewhere = (path: string) => Object.entries(orgVaults).some(([o, folder]) => folder === path && o !== orgId);
  const stamped = candidates
    .filter((c) => !boundElsewhere(c.path))
    .map((c) => ({ path: c.path, stamp: parseVaultStamp(c.stamp) }))
    .filter((c) => c.stamp !== null);
  const own = stamped.find((c) => c.stamp!.organizationId === orgId);
  if (own) return own.path;
  const byVault = stamped.find(
    (c) => c.stamp!.organizationId === null && c.stamp!.serverVaultId !== null && vaultIds.has(c.stamp!.serverVaultId),
  );
  return byVault?.path ?? null;
}
