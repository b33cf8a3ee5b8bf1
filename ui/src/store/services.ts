// What the store asks of its neighbours: the synchronisation and its vault
// scope, the server session and its client, the toast service, the starter-
// content writer and the chime. The store reaches them only through this
// record, so a test hands in fakes and the program connects the real ones as
// they exist.
import type { ServerClient, Session as ServerSession, User } from "../server";
import type { SyncManager } from "../sync";

export type { DocMapping, SyncRegistry } from "../sync";

export type ToastTone = "success" | "neutral" | "error";

export type SyncService = SyncManager;

export interface VaultScopes {
  ensure(scope: { orgId: string | null; vaultPath: string; vaultEpoch: number }): void;
}

// The session object: which server, and who is signed in there.
export interface SessionService {
  getServerUrl(): string;
  // restores the sign-in for the stored server address
  init(): Promise<ServerSession | null>;
  setServerUrl(address: string): Promise<ServerSession | null>;
  signIn(form: { email: string; password: string }): Promise<User>;
  signUp(form: { name: string; email: string; password: string }): Promise<User>;
  signInWithGoogle(): Promise<User>;
  // clears the token even when the server call fails
  signOut(): Promise<void>;
  currentSession(): Promise<ServerSession | null>;
}

// The server calls the store makes.
export type AccountApi = Pick<
  ServerClient,
  | "listOrganizations"
  | "setActiveOrganization"
  | "listMembers"
  | "listInvitations"
  | "listUserInvitations"
  | "createOrganization"
  | "inviteMember"
  | "removeMember"
  | "updateMemberRole"
  | "acceptInvitation"
  | "rejectInvitation"
  | "joinVault"
  | "deleteRemoteVault"
  | "getJoinCode"
  | "listVaults"
  | "updateVaultSettings"
  | "listVaultLocks"
  | "createShare"
  | "revokeShare"
  | "listShares"
  | "listVaultShares"
  | "listAccessTree"
  | "resolveAccess"
  | "listNoteVersions"
  | "getNoteVersion"
  | "revertNoteToVersion"
  | "listCheckpoints"
  | "createCheckpoint"
  | "deleteCheckpoint"
  | "revertToCheckpoint"
  | "updateUser"
>;

export interface StoreServices {
  sync: SyncService;
  scopes: VaultScopes;
  session: SessionService;
  api: AccountApi;
  toast(text: string, tone?: ToastTone): string | number;
  dismissToast(id: string | number): void;
  writeStarterContent(epoch: number | null): Promise<string | null>;
  serverAddress(): string;
  playChime(): void;
}

const NO_SERVER = "No team server is connected";

// Sync before the program connects the real manager (and in tests that do
// not): off, no document mapped, and every request to sync refused with one
// sentence the screens can show.
export const SYNC_DISCONNECTED = "Sync with the team server isn't connected.";

export function disconnectedSync(): SyncManager {
  const ignore = () => {};
  return {
    unavailable: SYNC_DISCONNECTED,
    registry: {
      vaultId: null,
      async registerNote() {
        return null;
      },
      pathForDocId: () => null,
      getMapping: () => null,
      getFolderId: () => null,
    },
    async enable() {
      return { ok: false, reason: SYNC_DISCONNECTED };
    },
    // Turning off what never ran, and telling it about the user, is harmless.
    disable: ignore,
    setViewing: ignore,
    // like the real one while sync is off: nothing to store on a server
    async setItemColor() {},
    retrySync: ignore,
    announcePresence: ignore,
    setPresenceStatus: ignore,
    async startBroadcast() {
      throw new Error(SYNC_DISCONNECTED);
    },
    handleRegistryChanged: ignore,
    setStatusListener: ignore,
    setActivityListeners: ignore,
    setRegistryListener: ignore,
    setAclListener: ignore,
    setInboundListeners: ignore,
    setMemberJoinedListener: ignore,
    setVaultPresenceListener: ignore,
    setVoiceListener: ignore,
    setSyncProgressListener: ignore,
    setDocStateListener: ignore,
    setRegistryMapListener: ignore,
    setNoteMetaListener: ignore,
    setColorListener: ignore,
  };
}


// Stand-ins while a neighbour is not connected: synchronisation is refused,
// nobody can sign in and the server is never asked; nothing else happens.
export function offlineServices(): StoreServices {
  const refuse = async (): Promise<never> => {
    throw new Error(NO_SERVER);
  };
  const api = new Proxy({} as AccountApi, { get: () => refuse });
  return {
    sync: disconnectedSync(),
    scopes: { ensure() {} },
    session: {
      getServerUrl: () => "",
      init: async () => null,
      setServerUrl: refuse,
      signIn: refuse,
      signUp: refuse,
      signInWithGoogle: refuse,
      async signOut() {},
      currentSession: async () => null,
    },
    api,
    toast(text, tone = "success") {
      console.info(`[toast:${tone}]`, text);
      return 0;
    },
    dismissToast() {},
    async writeStarterContent() {
      return null;
    },
    serverAddress: () => "",
    playChime() {},
  };
}
