// The Vaults tab's rows of the account's organisations: their order, the
// folder each is bound to, whether it is the open vault, and whether it may
// be deleted from here.
import type { OrgVaults } from "../store/orgMaps";
import type { Organization } from "../store/types";

export interface OrgRow {
  org: Organization;
  // the last segment of the bound folder, null when none is bound yet
  folderName: string | null;
  current: boolean;
  deletable: boolean;
}

export const lastSegment = (path: string) => path.replace(/\/+$/, "").split("/").pop() || path;

// Deleting removes the vault for everyone: the active one is offered only to
// its owner (the server refuses anyone else for the others).
export const canDeleteVault = (orgId: string, activeOrgId: string | null, myRoleInActive: string | null) =>
  orgId !== activeOrgId || myRoleInActive === "owner";

export function orgRows(
  orgs: readonly Organization[],
  activeOrgId: string | null,
  orgVaults: OrgVaults,
  openPath: string | null,
  myRoleInActive: string | null,
): OrgRow[] {
  const ordered = [...orgs.filter((o) => o.id === activeOrgId), ...orgs.filter((o) => o.id !== activeOrgId)];
  return ordered.map((org) => {
    const folder = orgVaults[org.id] ?? null;
    return {
      org,
      folderName: folder ? lastSegment(folder) : null,
      current: folder !== null && folder === openPath,
      deletable: canDeleteVault(org.id, activeOrgId, myRoleInActive),
    };
  });
}
