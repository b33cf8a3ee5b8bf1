// The shapes the application store holds.
import type { TreeNode, VaultInfo } from "../commands";

export type { TreeNode, VaultInfo };

export interface NoteTitle {
  id: string;
  path: string;
  title: string;
}

export interface NoteMeta {
  id: string;
  path: string;
  title: string;
  mtime: number;
  sha256: string;
  frontmatter: string | null;
  tags: string[];
}

export interface Backlink {
  id: string;
  path: string;
  title: string;
  linkText: string;
}

export interface OpenNote {
  path: string;
  id: string | null;
  title: string;
}

export type AuthStatus = "unknown" | "signed-in" | "signed-out";
export type TreeSort = "name" | "recent";
export type ActivityStatus = "online" | "away" | "busy" | "invisible";
export type DocSyncState = "unsynced" | "queued" | "syncing" | "synced" | "error";

export interface SessionUser {
  id: string;
  name: string;
  email: string;
  image: string | null;
}

export interface Session {
  user: SessionUser;
  activeOrganizationId: string | null;
}

export interface Organization {
  id: string;
  name: string;
}

export interface Member {
  userId: string;
  role: string;
  user: { name: string; email: string };
}

export interface SyncProgress {
  phase: string;
  done: number;
  total: number;
  // items that could not be synced in this run
  failed?: number;
}

export interface PendingVaultFolder {
  orgId: string;
  orgName: string;
  previousOrgId: string | null;
  reason: { text: string; path?: string } | null;
  seedIfEmpty: boolean;
}

export interface PresenceEntry {
  docId: string | null;
  userId: string;
  name: string;
  color: string;
  status: string;
}

export interface NoteLastEdit {
  userId: string;
  name: string;
  at: number;
}

// Server records the sign-in work fills in; kept open until it defines them.
export type ServerRecord = Record<string, unknown>;

export type ItemColors = Record<string, string>;
export type ItemOrder = Record<string, string[]>;
