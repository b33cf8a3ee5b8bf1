// Test set-up for the team tabs: the program's own store, its neighbours
// replaced by the test kit's fakes (or by a client of the double), and
// everything put back after the test.
import { act } from "@testing-library/react";
import { appServices, connectStoreServices, initialFields, useApp } from "../store";
import type { Member, Organization } from "../store/types";
import { fakeStoreServices, installFakeCore, type FakeCore, type Handler } from "../testkit";

const fresh = useApp.getState();
const saved = { ...appServices };

export function resetScreen(core?: FakeCore) {
  core?.uninstall();
  Object.assign(appServices, saved);
  localStorage.clear();
  act(() => useApp.setState({ ...fresh, ...initialFields("") }, true));
}

// The store over the fakes, with the commands a Vaults or Members tab makes.
export function screenWithFakes(handlers: Record<string, Handler> = {}) {
  const core = installFakeCore({
    get_recent_vaults: [],
    get_vaults_root: "/vaults",
    peek_vault_config: null,
    "plugin:clipboard-manager|write_text": null,
    ...handlers,
  });
  const services = fakeStoreServices();
  connectStoreServices(services);
  return { core, services, server: services.server };
}

export interface SignedIn {
  user: { id: string; name: string; email: string };
  orgs: Organization[];
  activeOrgId: string | null;
  members?: Member[];
  vault?: { path: string; name: string; epoch: number } | null;
  syncEnabled?: boolean;
}

export function signIn({ user, orgs, activeOrgId, members = [], vault = null, syncEnabled = false }: SignedIn) {
  act(() =>
    useApp.setState({
      authStatus: "signed-in",
      session: { user: { ...user, image: null }, activeOrganizationId: activeOrgId },
      organizations: orgs,
      members,
      vault,
      syncEnabled,
    }),
  );
}

export const member = (userId: string, name: string, role: string): Member => ({
  userId,
  role,
  user: { name, email: `${name.toLowerCase()}@example.test` },
});
