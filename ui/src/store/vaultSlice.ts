// The local vault's lifecycle: installing, adopting, opening, forgetting and
// closing a vault, and seeding an empty one.
import { clearLastVault, openVault, removeRecentVault } from "../commands";
import { flushBeforeLeaving } from "./flushBeforeLeaving";
import { syncFieldDefaults } from "./initialState";
import type { SliceContext } from "./slice";
import { loadItemColors, loadItemOrder } from "./storedPrefs";
import type { VaultInfo } from "./types";

export interface AdoptOptions {
  resync?: boolean;
  seed?: boolean;
}

export interface VaultActions {
  setVault(info: VaultInfo | null): void;
  adoptOpenedVault(info: VaultInfo, options?: AdoptOptions): Promise<void>;
  openLocalVault(path: string): Promise<void>;
  removeLocalVault(path: string): Promise<void>;
  closeLocalVault(): Promise<void>;
  seedLocalVaultIfEmpty(): Promise<void>;
}

export function vaultSlice({ set, get, services, epoch, isCurrentEpoch }: SliceContext): VaultActions {
  const activeOrgId = () => get().session?.activeOrganizationId ?? null;
  const perVaultMaps = (info: VaultInfo | null) => ({
    itemColors: info ? loadItemColors(info.path) : {},
    itemOrder: info ? loadItemOrder(info.path) : {},
  });

  // adoptOpenedVault without its flush, for callers that flushed before
  // they opened the vault
  async function adopt(info: VaultInfo, options: AdoptOptions): Promise<void> {
    await services.sync.disable();
    services.scopes.ensure({ orgId: options.resync ? activeOrgId() : null, vaultPath: info.path, vaultEpoch: info.epoch });
    get().closeNote();
    set({ vault: info, ...syncFieldDefaults(), ...perVaultMaps(info), pendingVaultFolder: null });
    await get().refreshTree();
    await get().refreshTitles();
    if (!isCurrentEpoch(info.epoch)) return;
    if (options.resync && activeOrgId() !== null) await get().enableSyncForVault();
    else if (options.seed) await get().seedLocalVaultIfEmpty();
  }

  return {
    // Neither resets the sync fields nor closes the open note: callers that
    // change vaults do that themselves.
    setVault(info) {
      if (info) services.scopes.ensure({ orgId: activeOrgId(), vaultPath: info.path, vaultEpoch: info.epoch });
      set({ vault: info, ...perVaultMaps(info) });
    },

    async adoptOpenedVault(info, options = {}) {
      await flushBeforeLeaving("opening another vault");
      await adopt(info, options);
    },

    async openLocalVault(path) {
      await flushBeforeLeaving("opening another vault");
      await services.sync.disable();
      const info = await openVault(path);
      await adopt(info, {});
    },

    async removeLocalVault(path) {
      await removeRecentVault(path);
      if (!get().syncEnabled && get().vault?.path === path) await get().closeLocalVault();
    },

    async closeLocalVault() {
      await flushBeforeLeaving("closing the vault");
      await services.sync.disable();
      get().closeNote();
      // the colour and order maps stay until the next vault is set
      set({ vault: null, ...syncFieldDefaults(), pendingVaultFolder: null });
      await clearLastVault().catch(() => {});
    },

    async seedLocalVaultIfEmpty() {
      const { syncEnabled, tree } = get();
      if (syncEnabled || !tree || (tree.children?.length ?? 0) > 0) return;
      const noted = epoch();
      const welcome = await services.writeStarterContent(noted);
      if (!isCurrentEpoch(noted)) return;
      await get().refreshTree();
      await get().refreshTitles();
      if (isCurrentEpoch(noted) && welcome) await get().openNoteByPath(welcome);
    },
  };
}
