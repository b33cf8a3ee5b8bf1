// Switching organisation, binding a local folder to it and turning sync on.
import { folderExists, getVaultsRoot, openVaultInRoot, peekVaultConfig, pickFolder } from "../commands";
import { decideSyncTarget, isSyncBlockedByStamp } from "../shell/landing";
import { parseVaultStamp } from "../shell/vaultStamp";
import { messageOf, type AccountContext } from "./accountContext";
import { findOrgFolder } from "./findOrgFolder";
import { flushBeforeLeaving } from "./flushBeforeLeaving";
import { syncFieldDefaults } from "./initialState";
import { parseNoteLink } from "./noteLink";
import { clearPendingNoteLink, peekPendingNoteLink, takePendingNoteLink } from "./linkMemory";
import { bindOrgFolder, readKnownVaults, readOrgVaults, writeLastVault } from "./orgMaps";
import { loadItemColors, loadItemOrder } from "./storedPrefs";
import type { PendingVaultFolder } from "./types";
import { createWithSlug, freeVaultFolder } from "./vaultNames";

export interface SwitchActions {
  setActiveOrganization(orgId: string, options?: { seedIfEmpty?: boolean }): Promise<void>;
  applyVaultFolder(orgId: string, folder: string, options?: { create?: boolean; seedIfEmpty?: boolean }): Promise<void>;
  chooseVaultFolder(): Promise<void>;
  startEmptyVault(): Promise<void>;
  cancelVaultFolder(): Promise<void>;
  turnOnSyncForCurrentVault(name?: string): Promise<void>;
  enableSyncForVault(options?: { seedIfEmpty?: boolean }): Promise<void>;
}

export const FOLDER_GONE_TEXT = "This vault's folder is no longer there — it may have been moved or renamed.";
export const FOLDER_FAILED_TEXT = "This vault's folder couldn't be opened: ";
export const OPEN_VAULT_FIRST = "Open a vault first.";
export const BLOCKED_FOREIGN_TEXT =
  "This folder already belongs to a synced vault that this account can't access. Sign in with the account it was synced with to open it — or copy its notes into a new folder and open that instead (account menu → Open a different folder).";
export const FOREIGN_SERVER_TEXT = "This folder was synced with a different server. Creating a new vault here from its current files.";
export const RETRY_FAILED_TEXT = "Couldn't connect to this vault. Check your connection and try again.";

async function stampOf(path: string) {
  return parseVaultStamp(await peekVaultConfig(path).catch(() => null));
}

export function switchSlice(ctx: AccountContext): SwitchActions {
  const { set, get, services, switches, isCurrentEpoch, reloadSession, activeOrgId } = ctx;
  const orgName = (orgId: string) => get().organizations.find((o) => o.id === orgId)?.name;

  // A folder for a new vault in the vaults root, never one already on disk.
  async function newVaultFolder(name: string): Promise<string> {
    const root = await getVaultsRoot();
    return freeVaultFolder(root, name, readOrgVaults(), (path) => folderExists(path));
  }

  const actions: SwitchActions = {
    async setActiveOrganization(orgId, options = {}) {
      const previous = activeOrgId();
      const mine = ++switches.count;
      const stale = () => switches.count !== mine;
      const name = orgName(orgId) ?? readKnownVaults(get().serverUrl).find((o) => o.id === orgId)?.name ?? "vault";
      set({ switchingVault: { orgId, name } });
      try {
        await flushBeforeLeaving("switching vaults");
        if (stale()) return;
        const vault = get().vault;
        if (previous !== null && previous !== orgId && vault && readOrgVaults()[previous] === vault.path) {
          bindOrgFolder(previous, vault.path);
        }
        await services.sync.disable();
        set({ ...syncFieldDefaults() });

        await services.api.setActiveOrganization(orgId);
        if (stale()) return;
        await reloadSession();
        if (stale()) return;
        await get().refreshVault();
        if (stale()) return;

        const seedIfEmpty = options.seedIfEmpty === true;
        const ask = (reason: PendingVaultFolder["reason"]) =>
          set({
            syncEnabled: false,
            pendingVaultFolder: {
              orgId,
              orgName: orgName(orgId) || "New vault",
              previousOrgId: previous !== orgId ? previous : null,
              reason,
              seedIfEmpty,
            },
          });
        const open = async (folder: string, failure: string) => {
          try {
            await get().applyVaultFolder(orgId, folder, { seedIfEmpty });
          } catch (e) {
            console.error(failure, e);
            if (!stale()) ask({ text: FOLDER_FAILED_TEXT + messageOf(e), path: folder });
          }
        };

        const bound = readOrgVaults()[orgId] ?? null;
        if (bound !== null) {
          const there = await folderExists(bound).catch(() => false);
          if (stale()) return;
          if (there) return await open(bound, "[vault] bound folder failed to open");
        }

        let found: string | null = null;
        try {
          found = await findOrgFolder(orgId, readOrgVaults(), services.api);
        } catch (e) {
          console.error("[vault] folder rediscovery failed", e);
        }
        if (stale()) return;
        if (found !== null) return await open(found, "[vault] rediscovered folder failed to open");

        if (bound !== null) {
          ask({ text: FOLDER_GONE_TEXT, path: bound });
          return;
        }

        try {
          const folder = await newVaultFolder(orgName(orgId) ?? name);
          if (stale()) return;
          await get().applyVaultFolder(orgId, folder, { create: true, seedIfEmpty });
        } catch (e) {
          console.warn("[vault] auto folder failed; asking instead", e);
          if (!stale()) ask(null);
        }
      } finally {
        if (!stale()) set({ switchingVault: null });
      }
    },

    async applyVaultFolder(orgId, folder, options = {}) {
      await flushBeforeLeaving("opening another vault");
      await services.sync.disable();
      // A folder created for a vault must be new: an existing one may be
      // another vault's, and syncing would hand its notes to this team.
      if (options.create && (await folderExists(folder).catch(() => true))) {
        throw new Error(`A folder already exists at ${folder}`);
      }
      const info = await openVaultInRoot(folder, { create: options.create ?? false });
      services.scopes.ensure({ orgId, vaultPath: info.path, vaultEpoch: info.epoch });
      get().closeNote();
      set({
        vault: info,
        ...syncFieldDefaults(),
        itemColors: loadItemColors(info.path),
        itemOrder: loadItemOrder(info.path),
        pendingVaultFolder: null,
      });
      bindOrgFolder(orgId, info.path);
      writeLastVault(orgId);
      if (isCurrentEpoch(info.epoch)) await get().enableSyncForVault({ seedIfEmpty: options.seedIfEmpty === true });
      await get().refreshTree();
      await get().refreshTitles();
      const link = peekPendingNoteLink();
      if (link && parseNoteLink(link)?.orgId === orgId) {
        takePendingNoteLink();
        await get().openNoteLink(link);
      }
    },

    async chooseVaultFolder() {
      const pending = get().pendingVaultFolder;
      if (!pending) return;
      const picked = await pickFolder();
      if (picked && get().pendingVaultFolder?.orgId === pending.orgId) await get().applyVaultFolder(pending.orgId, picked);
    },

    async startEmptyVault() {
      const pending = get().pendingVaultFolder;
      if (!pending) return;
      const folder = await newVaultFolder(pending.orgName);
      if (get().pendingVaultFolder !== pending) return;
      await get().applyVaultFolder(pending.orgId, folder, { create: true, seedIfEmpty: pending.seedIfEmpty });
    },

    async cancelVaultFolder() {
      clearPendingNoteLink();
      const pending = get().pendingVaultFolder;
      set({ pendingVaultFolder: null });
      if (pending?.previousOrgId) await get().setActiveOrganization(pending.previousOrgId);
    },

    async turnOnSyncForCurrentVault(name) {
      const vault = get().vault;
      if (!vault) throw new Error(OPEN_VAULT_FIRST);
      // Without a sync manager a new remote vault would stay empty.
      if (services.sync.unavailable) throw new Error(services.sync.unavailable);
      const stamp = await stampOf(vault.path);
      const target = decideSyncTarget({
        orgIds: get().organizations.map((o) => o.id),
        orgVaults: readOrgVaults(),
        openPath: vault.path,
        activeOrganizationId: activeOrgId(),
        stampedOrgId: stamp?.organizationId ?? null,
        stampedServer: stamp?.server ?? null,
        currentServer: get().serverUrl,
      });
      switch (target.kind) {
        case "blocked-foreign":
          throw new Error(BLOCKED_FOREIGN_TEXT);
        case "retry-active":
          await get().enableSyncForVault();
          if (!get().syncEnabled) throw new Error(RETRY_FAILED_TEXT);
          return;
        case "switch":
          await get().setActiveOrganization(target.orgId);
          return;
        case "foreign-server":
          services.toast(FOREIGN_SERVER_TEXT, "neutral");
          break;
        case "create-vault":
          break;
      }

      await flushBeforeLeaving("switching vaults");
      const noted = vault.epoch;
      const mine = ++switches.count;
      const stale = () => switches.count !== mine || !isCurrentEpoch(noted);
      const org = await createWithSlug(name?.trim() || vault.name, (fields) => services.api.createOrganization(fields));
      bindOrgFolder(org.id, vault.path);
      if (stale()) return;
      await services.api.setActiveOrganization(org.id);
      if (stale()) return;
      await reloadSession();
      await get().refreshVault();
      if (stale()) return;
      writeLastVault(org.id);
      await get().enableSyncForVault();
    },

    async enableSyncForVault(options = {}) {
      const { session, vault } = get();
      const orgId = session?.activeOrganizationId ?? null;
      if (!session || !vault || !orgId) {
        set({ syncEnabled: false });
        return;
      }
      const stale = () => !isCurrentEpoch(vault.epoch) || activeOrgId() !== orgId;

      const stamp = await stampOf(vault.path);
      if (stale()) return;
      if (
        stamp &&
        isSyncBlockedByStamp({
          stampedOrgId: stamp.organizationId,
          stampedServer: stamp.server,
          targetOrgId: orgId,
          currentServer: get().serverUrl,
        })
      ) {
        set({ syncEnabled: false });
        console.warn(`[sync] not enabled: folder is stamped for vault ${stamp.organizationId}, not active vault ${orgId}`);
        return;
      }

      const outcome = await services.sync.enable(session, {
        orgId,
        name: vault.name,
        path: vault.path,
        epoch: vault.epoch,
        seedIfEmpty: options.seedIfEmpty === true,
      });
      if (stale()) return;
      set({ syncEnabled: outcome.ok });
      if (!outcome.ok) {
        set({ locks: [] });
        if (outcome.reason) console.warn("[sync] not enabled:", outcome.reason);
        return;
      }
      services.sync.setPresenceStatus(get().activityStatus);
      bindOrgFolder(orgId, vault.path);
      writeLastVault(orgId);
      for (const step of [get().refreshTree, get().refreshTitles, get().refreshLocks, get().refreshVaultSettings]) {
        await step();
        if (stale()) return;
      }
      if (outcome.seeded && !get().openNote) await get().openNoteByPath("Welcome.md");
    },
  };
  return actions;
}
