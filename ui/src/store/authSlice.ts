// Signing in and out, the server address, the profile and the user's
// presence preferences, and where the app lands after a sign-in.
import { clearLastVault, peekVaultConfig } from "../commands";
import { isStaleSignIn } from "../auth/AuthSession";
import { decideLanding } from "../shell/landing";
import { parseVaultStamp } from "../shell/vaultStamp";
import type { SyncManager } from "../sync";
import { messageOf, toSession, type AccountContext } from "./accountContext";
import { flushBeforeLeaving } from "./flushBeforeLeaving";
import { syncFieldDefaults } from "./initialState";
import {
  clearPendingNoteLink,
  hasPendingNoteLink,
  isJoiningWithCode,
  takePendingNoteLink,
  takeRequestedOrgId,
} from "./linkMemory";
import { SIGN_IN_FOR_LINK_TEXT } from "./noteLinkSlice";
import { readLastVault, readOrgVaults } from "./orgMaps";
import { saveActivityStatus, saveMentionSound } from "./storedPrefs";
import { wireSyncListeners } from "./syncListeners";
import type { ActivityStatus } from "./types";

export interface AuthActions {
  setAuthPrompt(prompt: "note-link" | null): void;
  initAuth(): Promise<void>;
  signIn(email: string, password: string): Promise<void>;
  signUp(name: string, email: string, password: string): Promise<void>;
  signInWithGoogle(): Promise<void>;
  signOut(): Promise<void>;
  landAfterAuth(): Promise<void>;
  setServerUrl(address: string): Promise<void>;
  updateProfile(profile: { name: string; image: string | null }): Promise<void>;
  setActivityStatus(status: ActivityStatus): void;
  setMentionSound(on: boolean): void;
}

export function authSlice(ctx: AccountContext): AuthActions {
  const { set, get, services, signIns } = ctx;
  let wiredTo: SyncManager | null = null;

  const promptForPendingLink = () => {
    if (!hasPendingNoteLink()) return;
    set({ authPrompt: "note-link" });
    services.toast(SIGN_IN_FOR_LINK_TEXT, "neutral");
  };

  const openPendingLink = async () => {
    const link = takePendingNoteLink();
    if (link) await get().openNoteLink(link);
  };

  // The landing after a sign-in: the inputs are gathered fresh each time.
  async function land(): Promise<void> {
    const { organizations, vault, session } = get();
    const requestedOrgId = takeRequestedOrgId();
    const openPath = vault?.path ?? null;
    const stamp = openPath ? parseVaultStamp(await peekVaultConfig(openPath).catch(() => null)) : null;
    const landing = decideLanding({
      orgIds: organizations.map((o) => o.id),
      requestedOrgId,
      joiningWithCode: isJoiningWithCode(),
      openPath,
      orgVaults: readOrgVaults(),
      activeOrganizationId: session?.activeOrganizationId ?? null,
      rememberedOrgId: readLastVault(),
      stampedOrgId: stamp?.organizationId ?? null,
    });
    if (landing.kind !== "enable-sync" && landing.kind !== "switch") return;
    set({ landingVault: true });
    try {
      if (landing.kind === "enable-sync") await get().enableSyncForVault();
      else await get().setActiveOrganization(landing.orgId);
    } finally {
      set({ landingVault: false });
    }
  }

  async function afterSignIn(): Promise<void> {
    const session = toSession(await services.session.currentSession());
    set({ session, authStatus: session ? "signed-in" : "signed-out" });
    if (!session) return;
    await get().refreshVault();
    await land();
    await get().openWelcomeIfPresent();
    await openPendingLink();
  }

  // A sign-in overtaken by a change of servers shows nothing.
  const failedSignIn = (e: unknown) => {
    if (!isStaleSignIn(e)) set({ authError: messageOf(e) });
    return e;
  };

  return {
    setAuthPrompt: (authPrompt) => set({ authPrompt }),

    async initAuth() {
      if (wiredTo !== services.sync) {
        wiredTo = services.sync;
        wireSyncListeners(services.sync, get, set, { listOrganizations: () => services.api.listOrganizations(), toast: services.toast });
      }
      try {
        const session = toSession(await services.session.init());
        set({ serverUrl: services.session.getServerUrl() });
        if (session) {
          set({ session, authStatus: "signed-in", authError: null });
          await get().refreshVault();
          await land();
          await openPendingLink();
        } else {
          set({ session: null, authStatus: "signed-out" });
          promptForPendingLink();
        }
      } catch (e) {
        set({ authStatus: "signed-out", authError: messageOf(e) });
        promptForPendingLink();
      }
    },

    async signIn(email, password) {
      set({ authError: null });
      try {
        await services.session.signIn({ email, password });
      } catch (e) {
        throw failedSignIn(e);
      }
      await afterSignIn();
    },

    async signUp(name, email, password) {
      set({ authError: null });
      try {
        await services.session.signUp({ name, email, password });
      } catch (e) {
        throw failedSignIn(e);
      }
      await afterSignIn();
    },

    async signInWithGoogle() {
      set({ authError: null });
      await services.session.signInWithGoogle();
      await afterSignIn();
    },

    // The local sign-out goes on when the server cannot be told: the token
    // is gone from this device either way.
    async signOut() {
      await flushBeforeLeaving("sign-out");
      await services.sync.disable();
      signIns.generation++;
      try {
        await services.session.signOut();
      } catch (e) {
        console.warn("[auth] the server did not take the sign-out", e);
      }
      clearPendingNoteLink();
      set({
        session: null,
        authStatus: "signed-out",
        authPrompt: null,
        landingVault: false,
        organizations: [],
        members: [],
        pendingInvitations: [],
        userInvitations: [],
        ...syncFieldDefaults(),
        pendingVaultFolder: null,
        vault: null,
        tree: null,
        openNote: null,
        backlinks: [],
        noteRemoved: false,
        itemColors: {},
        itemOrder: {},
      });
      await clearLastVault().catch(() => {});
    },

    async landAfterAuth() {
      await land();
      await get().openWelcomeIfPresent();
      await openPendingLink();
    },

    async setServerUrl(address) {
      set({ authError: null });
      signIns.generation++;
      const session = toSession(await services.session.setServerUrl(address));
      set({ serverUrl: services.session.getServerUrl(), session, authStatus: session ? "signed-in" : "signed-out" });
      if (session) {
        await get().refreshVault();
        await get().enableSyncForVault();
      } else {
        await services.sync.disable();
        set({ syncEnabled: false });
      }
    },

    async updateProfile({ name, image }) {
      await services.api.updateUser({ name, image });
      await ctx.reloadSession();
    },

    setActivityStatus(status) {
      saveActivityStatus(status);
      set({ activityStatus: status });
      services.sync.setPresenceStatus(status);
    },

    setMentionSound(on) {
      saveMentionSound(on);
      set({ mentionSound: on });
    },
  };
}
