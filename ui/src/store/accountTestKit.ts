// Set-up for the sign-in and remote-vault tests: a store over the fake core
// and fake server, optionally signed in with some organisations.
import type { Handler } from "../testkit";
import { storeUnderTest } from "./testStore";

export type AccountStore = ReturnType<typeof storeUnderTest>;

export const USER = { id: "u1", name: "Ana", email: "ana@example.com", image: null };

// The commands a vault opening and its refreshes make, answered plainly.
export const vaultCommands = (more: Record<string, Handler> = {}): Record<string, Handler> => ({
  open_vault_in_root: (args) => ({ path: args.path, name: String(args.path).split("/").pop(), epoch: 10 }),
  list_children: [],
  list_note_titles: [],
  peek_vault_config: null,
  folder_exists: false,
  get_recent_vaults: [],
  list_vaults_root_dirs: [],
  get_vaults_root: "/vaults",
  clear_last_vault: null,
  ...more,
});

export function signedIn(
  s: AccountStore,
  orgs: Array<{ id: string; name: string }> = [],
  activeOrganizationId: string | null = null,
) {
  const { server } = s.services;
  server.user = { ...USER };
  server.organizations = orgs.map((o) => ({ ...o }));
  server.activeOrganizationId = activeOrganizationId;
  s.store.setState({
    session: { user: { ...USER }, activeOrganizationId },
    authStatus: "signed-in",
    organizations: orgs,
    serverUrl: server.serverUrl,
  });
}

export const bindFolders = (map: Record<string, string>) => localStorage.setItem("context.orgVaults", JSON.stringify(map));
export const boundFolders = (): Record<string, string> => JSON.parse(localStorage.getItem("context.orgVaults") ?? "{}");
