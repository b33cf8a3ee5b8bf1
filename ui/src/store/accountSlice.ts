// The sign-in and remote-vault actions the vault actions call. Their work
// arrives with the sign-in and sync actions; until then nobody can be signed
// in, so each does what it does for a signed-out user.
import type { SliceContext } from "./slice";

export interface AccountActions {
  refreshVault(): Promise<void>;
  setActiveOrganization(orgId: string, options?: { seedIfEmpty?: boolean }): Promise<void>;
  enableSyncForVault(options?: { seedIfEmpty?: boolean }): Promise<void>;
}

export function accountSlice({ set }: SliceContext): AccountActions {
  return {
    async refreshVault() {},
    async setActiveOrganization() {},
    async enableSyncForVault() {
      set({ syncEnabled: false });
    },
  };
}
