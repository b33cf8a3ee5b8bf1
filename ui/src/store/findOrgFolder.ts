// Finding an organisation's folder again when none is bound: the recent
// vaults and the vaults root's folders, judged by their vault stamps against
// the organisation's server vaults.
import { getRecentVaults, listVaultsRootDirs, peekVaultConfig } from "../commands";
import { organizationIdOf } from "../server";
import { pickRediscoveredFolder } from "../shell/landing";
import type { OrgVaults } from "./orgMaps";
import type { AccountApi } from "./services";

export async function findOrgFolder(orgId: string, orgVaults: OrgVaults, api: Pick<AccountApi, "listVaults">): Promise<string | null> {
  const [recent, rootDirs] = await Promise.all([
    getRecentVaults().catch(() => []),
    listVaultsRootDirs().catch(() => []),
  ]);
  const paths = [...new Set([...recent.map((r) => r.path), ...rootDirs])];
  const [candidates, serverVaults] = await Promise.all([
    Promise.all(paths.map(async (path) => ({ path, stamp: await peekVaultConfig(path).catch(() => null) }))),
    api.listVaults().catch(() => []),
  ]);
  const vaultIds = serverVaults.filter((v) => organizationIdOf(v) === orgId).map((v) => v.id);
  return pickRediscoveredFolder(orgId, candidates, orgVaults, vaultIds);
}
