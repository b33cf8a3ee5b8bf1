// The user's organisations (remote vaults) with their members and
// invitations: listing, creating, inviting, joining and removing.
import { clearLastVault } from "../commands";
import { organizationIdOf, type MemberRole } from "../server";
import { messageOf, type AccountContext } from "./accountContext";
import { flushBeforeLeaving } from "./flushBeforeLeaving";
import { syncFieldDefaults } from "./initialState";
import { setJoiningWithCode } from "./linkMemory";
import { forgetLastVault, unbindOrg, writeKnownVaults } from "./orgMaps";
import type { Member, Organization, ServerRecord } from "./types";
import { createWithSlug } from "./vaultNames";

export interface OrgActions {
  refreshVault(): Promise<void>;
  createOrganization(name: string): Promise<void>;
  inviteMember(email: string, role: string): Promise<void>;
  removeMember(userId: string): Promise<void>;
  updateMemberRole(userId: string, role: string): Promise<void>;
  acceptInvitation(invitationId: string): Promise<void>;
  // Reads the invitations sent to the user again, so one shows while signed in.
  refreshUserInvitations(): Promise<void>;
  declineInvitation(invitationId: string): Promise<void>;
  joinVault(code: string): Promise<void>;
  removeVaultLocally(orgId: string): Promise<void>;
  deleteRemoteVault(orgId: string): Promise<void>;
}

export const NO_ACTIVE_VAULT = "No active vault";

const pendingOnly = (list: ServerRecord[]) => list.filter((i) => i.status === "pending");

export function orgSlice(ctx: AccountContext): OrgActions {
  const { set, get, services, signIns, reloadSession, activeOrgId } = ctx;

  const celebrateSelf = () => {
    const user = get().session?.user;
    get().celebrateMemberJoined(user?.name || user?.email || "You");
  };

  const requireActive = () => {
    const orgId = activeOrgId();
    if (!orgId) throw new Error(NO_ACTIVE_VAULT);
    return orgId;
  };

  return {
    async refreshVault() {
      const generation = signIns.generation;
      const current = () => signIns.generation === generation;
      let orgs: Organization[];
      try {
        orgs = await services.api.listOrganizations();
        if (!current()) return;
        if (!activeOrgId() && orgs.length === 1) {
          await services.api.setActiveOrganization(orgs[0]!.id);
          if (!current()) return;
          await reloadSession();
        }
      } catch (e) {
        if (current()) set({ authError: messageOf(e) });
        return;
      }
      const active = activeOrgId();
      const [members, invitations, userInvitations] = await Promise.all([
        active ? services.api.listMembers(active).catch(() => []) : Promise.resolve([]),
        active ? services.api.listInvitations(active).catch(() => []) : Promise.resolve([]),
        services.api.listUserInvitations().catch(() => []),
      ]);
      if (!current()) return;
      set({
        organizations: orgs,
        members: members as Member[],
        pendingInvitations: pendingOnly(invitations),
        userInvitations: pendingOnly(userInvitations),
      });
      writeKnownVaults(get().serverUrl, orgs);
    },

    async createOrganization(name) {
      const org = await createWithSlug(name, (fields) => services.api.createOrganization(fields));
      await get().setActiveOrganization(org.id, { seedIfEmpty: true });
    },

    async inviteMember(email, role) {
      await services.api.inviteMember({ email, role, organizationId: activeOrgId() as string });
      await get().refreshVault();
    },

    async removeMember(userId) {
      await services.api.removeMember(requireActive(), userId);
      await get().refreshVault();
    },

    async updateMemberRole(userId, role) {
      await services.api.updateMemberRole(requireActive(), userId, role as MemberRole);
      await get().refreshVault();
    },

    async acceptInvitation(invitationId) {
      const listedBefore = new Set(get().organizations.map((o) => o.id));
      const invitation = get().userInvitations.find((i) => i.id === invitationId);
      await services.api.acceptInvitation(invitationId);
      let orgId: string | null = (invitation && organizationIdOf(invitation)) || null;
      if (!orgId) {
        const session = await reloadSession();
        await get().refreshVault();
        orgId = get().organizations.find((o) => !listedBefore.has(o.id))?.id ?? session?.activeOrganizationId ?? null;
      }
      if (orgId) await get().setActiveOrganization(orgId);
      celebrateSelf();
    },

    async refreshUserInvitations() {
      const generation = signIns.generation;
      const list = await services.api.listUserInvitations().catch(() => null);
      if (list === null || signIns.generation !== generation || !get().session) return;
      set({ userInvitations: pendingOnly(list) });
    },

    async declineInvitation(invitationId) {
      await services.api.rejectInvitation(invitationId);
      set({ userInvitations: get().userInvitations.filter((i) => i.id !== invitationId) });
    },

    async joinVault(code) {
      const joined = await services.api.joinVault(code.trim());
      setJoiningWithCode(false);
      await get().setActiveOrganization(joined.organizationId);
      if (!joined.alreadyMember) celebrateSelf();
    },

    async removeVaultLocally(orgId) {
      unbindOrg(orgId);
      forgetLastVault(orgId);
      if (activeOrgId() === orgId) {
        const other = get().organizations.find((o) => o.id !== orgId);
        if (other) {
          await get().setActiveOrganization(other.id);
        } else {
          await flushBeforeLeaving("closing the vault");
          await services.sync.disable();
          get().closeNote();
          set({ vault: null, ...syncFieldDefaults(), pendingVaultFolder: null });
          await clearLastVault().catch(() => {});
        }
      }
      await get().refreshVault();
    },

    async deleteRemoteVault(orgId) {
      await services.api.deleteRemoteVault(orgId);
      await get().removeVaultLocally(orgId);
    },
  };
}
