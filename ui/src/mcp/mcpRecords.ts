// The server's token, grant and capture records as these screens read them:
// a field in camelCase or snake_case, missing ones filled in.
import { fieldOf, type Json } from "../server";
import type { OAuthGrant } from "./aiToolRules";
import type { CaptureFolder } from "./mcpLabels";

const text = (v: unknown): string => (typeof v === "string" ? v : v === undefined || v === null ? "" : String(v));
const textOrNull = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : Number(v) || 0);

export interface AccessToken {
  id: string;
  name: string;
  scope: string;
  tokenPrefix: string;
  useCount: number;
  lastUsedAt: string | null;
  lastClient: string | null;
}

export interface McpTool {
  name: string;
  description: string;
  access: string;
}

export interface CaptureToken {
  id: string;
  name: string;
  folderId: string;
  folderPath: string | null;
  lastUsedAt: string | null;
}

export const readAccessToken = (r: Json): AccessToken => ({
  id: text(r.id),
  name: text(r.name),
  scope: text(r.scope) || "full",
  tokenPrefix: text(fieldOf(r, "tokenPrefix", "token_prefix")),
  useCount: count(fieldOf(r, "useCount", "use_count")),
  lastUsedAt: textOrNull(fieldOf(r, "lastUsedAt", "last_used_at")),
  lastClient: textOrNull(fieldOf(r, "lastClient", "last_client")),
});

export const readTool = (r: Json): McpTool => ({ name: text(r.name), description: text(r.description), access: text(r.access) });

export const readGrant = (r: Json): OAuthGrant => ({
  clientId: text(fieldOf(r, "clientId", "client_id")),
  clientName: text(fieldOf(r, "clientName", "client_name")),
  scope: text(r.scope),
  redirectHost: textOrNull(fieldOf(r, "redirectHost", "redirect_host")),
  lastUsedAt: textOrNull(fieldOf(r, "lastUsedAt", "last_used_at")),
});

export const readCaptureFolder = (r: Json): CaptureFolder => ({
  id: text(r.id),
  path: text(r.path),
  memberCount: count(fieldOf(r, "memberCount", "member_count")),
  visibleTo: count(fieldOf(r, "visibleTo", "visible_to")),
});

export const readCaptureToken = (r: Json): CaptureToken => ({
  id: text(r.id),
  name: text(r.name),
  folderId: text(fieldOf(r, "folderId", "folder_id")),
  folderPath: textOrNull(fieldOf(r, "folderPath", "folder_path")),
  lastUsedAt: textOrNull(fieldOf(r, "lastUsedAt", "last_used_at")),
});

// The whole token of a creation's answer; an answer without one is a failure.
export function tokenOf(answer: unknown): string {
  const token = answer && typeof answer === "object" ? (answer as Json).token : undefined;
  if (typeof token !== "string" || token === "") throw new Error("The server sent no token");
  return token;
}
