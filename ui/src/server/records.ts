// Server records as the application reads them, and readers that accept a
// field in camelCase or snake_case (the first one present wins). Fields
// beyond these are passed through untouched.

export type Json = Record<string, unknown>;

export interface User extends Json {
  id: string;
  name: string;
  email: string;
  image?: string | null;
}

export interface Session {
  user: User;
  activeOrganizationId: string | null;
}

export interface SignInResult {
  user: User;
  token: string | null;
}

export interface AuthMethods {
  emailPassword: boolean;
  google: boolean;
}

export interface Organization extends Json {
  id: string;
  name: string;
}

export type MemberRole = "owner" | "admin" | "member";

export interface Member extends Json {
  id: string;
  userId: string;
  role: MemberRole;
  user: { name: string; email: string; [key: string]: unknown };
}

export interface Invitation extends Json {
  id: string;
  email: string;
  role: string;
  status: string;
  organizationId: string;
}

export interface ServerVault extends Json {
  id: string;
}

export type ResourceType = "vault" | "folder" | "file";
export type PrincipalType = "org" | "user";
export type SharePermission = "edit" | "view" | "denied" | "locked";

export interface Share extends Json {
  id: string;
  permission: SharePermission;
}

export interface ResolvedMember extends Json {
  userId: string;
  name: string;
  email: string;
  role: string;
  permission: "edit" | "view" | "none";
  denied: boolean;
  capped: boolean;
}

export interface AccessTree {
  folders: Array<{ id: string; path: string; [key: string]: unknown }>;
  notes: Array<{ id: string; relPath: string; [key: string]: unknown }>;
}

export interface FolderRecord extends Json {
  id: string;
  path: string;
}

export type NoteRecord = Json;

export interface Registry<T> {
  items: T[];
  tombstones: unknown[] | null;
}

export interface JoinResult {
  organizationId: string;
  alreadyMember: boolean;
}

export interface SyncToken {
  token: string;
  readOnly: boolean;
}

export interface McpConnections {
  tokens: Json[];
  tools: Json[];
}

export interface LastEdited {
  userId: string | null;
  name: string | null;
  at: unknown;
}

// The first of `keys` present in the record.
export const fieldOf = (record: Json, ...keys: string[]): unknown => {
  for (const k of keys) if (record[k] !== undefined) return record[k];
  return undefined;
};

export const docIdOf = (r: Json) => fieldOf(r, "docId", "doc_id", "id") as string | undefined;
export const relPathOf = (r: Json) => fieldOf(r, "relPath", "rel_path") as string | undefined;
export const organizationIdOf = (r: Json) => fieldOf(r, "organizationId", "organization_id") as string | undefined;
export const isRootFrozen = (r: Json) => fieldOf(r, "rootFrozen", "root_frozen") === true;
export const principalIdOf = (r: Json) => (fieldOf(r, "principalId", "principal_id") ?? "") as string;
export const principalTypeOf = (r: Json) => (fieldOf(r, "principalType", "principal_type") ?? "user") as PrincipalType;
export const resourceIdOf = (r: Json) => (fieldOf(r, "resourceId", "resource_id") ?? "") as string;

export function lastEditedOf(r: Json): LastEdited | null {
  const at = fieldOf(r, "lastEditedAt", "last_edited_at");
  if (at === undefined || at === null || at === "") return null;
  return {
    userId: (fieldOf(r, "lastEditedBy", "last_edited_by") ?? null) as string | null,
    name: (fieldOf(r, "lastEditedByName", "last_edited_by_name") ?? null) as string | null,
    at,
  };
}
