// The store's fields in their fixed order with their initial values, and the
// sync fields that every change of vault or organisation puts back.
import { loadActivityStatus, loadMentionSound, loadTreeSort } from "./storedPrefs";
import type {
  ActivityStatus,
  AuthStatus,
  Backlink,
  DocSyncState,
  ItemColors,
  ItemOrder,
  Member,
  NoteLastEdit,
  NoteTitle,
  OpenNote,
  Organization,
  PendingVaultFolder,
  PresenceEntry,
  ServerRecord,
  Session,
  SyncProgress,
  TreeNode,
  TreeSort,
  VaultInfo,
} from "./types";

export interface SyncFields {
  syncEnabled: boolean;
  syncStatus: string;
  syncPending: boolean;
  syncProgress: SyncProgress | null;
  docSyncState: Record<string, DocSyncState>;
  docIdByPath: Record<string, string>;
  locks: ServerRecord[];
  denies: ServerRecord[];
  noteLastEdited: Record<string, NoteLastEdit>;
  versionPanelDocId: string | null;
  noteVersions: ServerRecord[] | null;
  versionPreview: { versionId: string; content: string } | null;
  checkpoints: ServerRecord[] | null;
  rootFrozen: boolean;
  openTabs: string[];
}

export interface AppFields extends SyncFields {
  vault: VaultInfo | null;
  tree: TreeNode | null;
  openNote: OpenNote | null;
  noteRemoved: boolean;
  noteRemovedByTeammate: string | null;
  // the note behind that banner, and whether it was deleted or the user's
  // access to it removed
  noteRemovedFor: { docId: string; path: string; why: "deleted" | "revoked" } | null;
  backlinks: Backlink[];
  titles: NoteTitle[];
  authStatus: AuthStatus;
  session: Session | null;
  serverUrl: string;
  authError: string | null;
  authPrompt: "note-link" | null;
  landingVault: boolean;
  switchingVault: { orgId: string; name: string } | null;
  openingNotePath: string | null;
  organizations: Organization[];
  members: Member[];
  pendingInvitations: ServerRecord[];
  userInvitations: ServerRecord[];
  lastSyncedAt: number | null;
  vaultPresence: PresenceEntry[];
  voiceSpeakers: ServerRecord[];
  broadcasting: boolean;
  voiceError: string | null;
  itemColors: ItemColors;
  itemOrder: ItemOrder;
  pendingVaultFolder: PendingVaultFolder | null;
  activityStatus: ActivityStatus;
  mentionSound: boolean;
  treeSort: TreeSort;
  memberJoined: { name: string; at: number } | null;
}

// Fresh objects on every call, so no two resets share a map.
export function syncFieldDefaults(): SyncFields {
  return {
    syncEnabled: false,
    syncStatus: "offline",
    syncPending: false,
    syncProgress: null,
    docSyncState: {},
    docIdByPath: {},
    locks: [],
    denies: [],
    noteLastEdited: {},
    versionPanelDocId: null,
    noteVersions: null,
    versionPreview: null,
    checkpoints: null,
    rootFrozen: false,
    openTabs: [],
  };
}

export function initialFields(serverUrl: string): AppFields {
  return {
    vault: null,
    tree: null,
    openNote: null,
    noteRemoved: false,
    noteRemovedByTeammate: null,
    noteRemovedFor: null,
    backlinks: [],
    titles: [],
    authStatus: "unknown",
    session: null,
    serverUrl,
    authError: null,
    authPrompt: null,
    landingVault: false,
    switchingVault: null,
    openingNotePath: null,
    organizations: [],
    members: [],
    pendingInvitations: [],
    userInvitations: [],
    ...syncFieldDefaults(),
    lastSyncedAt: null,
    vaultPresence: [],
    voiceSpeakers: [],
    broadcasting: false,
    voiceError: null,
    itemColors: {},
    itemOrder: {},
    pendingVaultFolder: null,
    activityStatus: loadActivityStatus(),
    mentionSound: loadMentionSound(),
    treeSort: loadTreeSort(),
    memberJoined: null,
  };
}
