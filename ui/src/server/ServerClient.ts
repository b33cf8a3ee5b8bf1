// The front end's one client of the team server's HTTP API.
import { ApiError } from "./apiError";
import { newClientId } from "./clientId";
import { DEFAULT_SERVER_URL, trimTrailingSlashes } from "./defaults";
import type {
  AccessTree,
  AuthMethods,
  FolderRecord,
  Invitation,
  JoinResult,
  Json,
  McpConnections,
  Member,
  MemberRole,
  NoteRecord,
  Organization,
  PrincipalType,
  ResourceType,
  ServerVault,
  Session,
  Share,
  SharePermission,
  SignInResult,
  SyncToken,
  User,
} from "./records";
import { organizationIdOf } from "./records";

export type FetchImpl = (input: string, init?: RequestInit) => Promise<Response>;

export interface ServerClientOptions {
  baseUrl?: string;
  token?: string | null;
  fetchImpl?: FetchImpl;
  clientId?: string;
}

export interface RequestOptions {
  query?: Record<string, string | number | null | undefined>;
  body?: unknown;
  captureAuthToken?: boolean;
}

export interface RequestResult<T = unknown> {
  data: T | undefined;
  authToken: string | null;
}

export interface BlobUpload {
  vaultId: string;
  relPath: string;
  bytes: Uint8Array;
  mime?: string;
  fileName?: string;
}

const enc = (part: string | number) => encodeURIComponent(String(part));
// A blob's path or file name as a header value. Header values are bytes, and
// fetch refuses a character above U+00FF (and the web view sends Latin-1 ones
// as UTF-8): a name that is not plain printable ASCII travels as an RFC 8187
// extended value, "UTF-8''" and its percent-encoded UTF-8. Plain names go as
// they are, so a server that does not read the extended form still takes them.
export const EXTENDED_VALUE_PREFIX = "UTF-8''";
export function nameHeaderValue(name: string): string {
  if (/^[\x20-\x7e]*$/.test(name) && !name.startsWith(EXTENDED_VALUE_PREFIX)) return name;
  // RFC 8187 also leaves "'", "(", ")" and "*" out of its plain characters
  const encoded = encodeURIComponent(name).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return EXTENDED_VALUE_PREFIX + encoded;
}
const isObject = (v: unknown): v is Json => typeof v === "object" && v !== null && !Array.isArray(v);
const ok = (status: number) => status >= 200 && status <= 299;

function decode(text: string): unknown {
  if (text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// A successful answer without a body cannot give the field a method reads.
function answerOf(data: unknown): Json {
  if (data === undefined || data === null) throw new Error("The server sent an empty answer");
  return (isObject(data) ? data : {}) as Json;
}

function listField<T>(data: unknown, key: string): T[] {
  const v = answerOf(data)[key];
  return (Array.isArray(v) ? v : []) as T[];
}

// The answer itself when it is a list, else its named list, else empty;
// an empty answer counts as an empty list.
function listOrField<T>(data: unknown, key: string): T[] {
  if (Array.isArray(data)) return data as T[];
  if (isObject(data) && Array.isArray(data[key])) return data[key] as T[];
  return [];
}

function errorMessage(data: unknown, status: number): string {
  if (isObject(data)) {
    if ("message" in data) return String(data.message);
    if ("error" in data) return String(data.error);
  }
  return `HTTP ${status}`;
}

export class ServerClient {
  private baseUrl: string;
  private token: string | null;
  private readonly fetchImpl: FetchImpl;
  private readonly clientId: string;

  constructor(options: ServerClientOptions = {}) {
    this.baseUrl = trimTrailingSlashes(options.baseUrl ?? DEFAULT_SERVER_URL);
    this.token = options.token ?? null;
    this.fetchImpl = options.fetchImpl ?? globalThis.fetch.bind(globalThis);
    this.clientId = options.clientId ?? newClientId();
  }

  getClientId = () => this.clientId;
  getBaseUrl = () => this.baseUrl;
  setBaseUrl(url: string) {
    this.baseUrl = trimTrailingSlashes(url);
  }
  getToken = () => this.token;
  setToken(token: string | null) {
    this.token = token;
  }
  mcpUrl = () => `${this.baseUrl}/api/mcp`;

  // Only these two travel with blobs.
  baseHeaders(): Record<string, string> {
    const headers: Record<string, string> = {};
    const origin = this.origin();
    if (origin) headers.Origin = origin;
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    return headers;
  }

  private origin(): string | null {
    try {
      const origin = new URL(this.baseUrl).origin;
      return origin === "null" ? null : origin;
    } catch {
      return null;
    }
  }

  async request<T = unknown>(method: string, path: string, options: RequestOptions = {}): Promise<RequestResult<T>> {
    let url = this.baseUrl + path;
    const entries = Object.entries(options.query ?? {}).filter(([, v]) => v !== undefined && v !== null);
    if (entries.length > 0) {
      const u = new URL(url);
      for (const [k, v] of entries) u.searchParams.set(k, String(v));
      url = u.toString();
    }
    const headers: Record<string, string> = { Accept: "application/json", "x-quorin-origin": this.clientId };
    const origin = this.origin();
    if (origin) headers.Origin = origin;
    if (this.token) headers.Authorization = `Bearer ${this.token}`;
    const init: RequestInit = { method, headers };
    if (options.body !== undefined) {
      headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(options.body);
    }
    const res = await this.fetchImpl(url, init);
    const authToken = options.captureAuthToken ? res.headers.get("set-auth-token") : null;
    const data = decode(await res.text());
    if (!ok(res.status)) throw new ApiError(res.status, errorMessage(data, res.status), data);
    return { data: data as T | undefined, authToken };
  }

  private async call<T = unknown>(method: string, path: string, options?: RequestOptions): Promise<T> {
    return (await this.request<T>(method, path, options)).data as T;
  }

  // --- Accounts

  // A token is installed only while the client still points at the server
  // that issued it: one server's token is never sent to another.
  private adoptToken(token: string | null, issuedBy: string) {
    if (token && this.baseUrl === issuedBy) this.token = token;
  }

  private async signInWith(path: string, body: unknown): Promise<SignInResult> {
    const issuedBy = this.baseUrl;
    const { data, authToken } = await this.request("POST", path, { body, captureAuthToken: true });
    const answer = answerOf(data);
    const token = authToken ?? (typeof answer.token === "string" && answer.token ? answer.token : null);
    this.adoptToken(token, issuedBy);
    return { user: answer.user as User, token };
  }

  signUp(form: { name: string; email: string; password: string }) {
    return this.signInWith("/api/auth/sign-up/email", { name: form.name, email: form.email, password: form.password });
  }

  signIn(form: { email: string; password: string }) {
    return this.signInWith("/api/auth/sign-in/email", { email: form.email, password: form.password });
  }

  async signOut(): Promise<void> {
    try {
      await this.request("POST", "/api/auth/sign-out", { body: {} });
    } finally {
      this.token = null;
    }
  }

  async updateUser(fields: { name?: string; image?: string | null }): Promise<void> {
    await this.request("POST", "/api/auth/update-user", { body: { name: fields.name, image: fields.image } });
  }

  // Never fails: a server that cannot be asked offers e-mail sign-in only.
  async getAuthMethods(): Promise<AuthMethods> {
    try {
      const data = await this.call("GET", "/api/auth-methods");
      const answer = isObject(data) ? data : {};
      return { emailPassword: answer.emailPassword !== false, google: Boolean(answer.google) };
    } catch {
      return { emailPassword: true, google: false };
    }
  }

  async socialSignInUrl(provider: string, callbackURL: string): Promise<string> {
    const data = await this.call("POST", "/api/auth/sign-in/social", { body: { provider, callbackURL } });
    const url = isObject(data) ? data.url : undefined;
    if (typeof url !== "string" || url === "") {
      throw new ApiError(500, "Server did not return an authorization URL", data);
    }
    return url;
  }

  async exchangeDesktopCode(code: string): Promise<SignInResult> {
    const issuedBy = this.baseUrl;
    const answer = answerOf(await this.call("POST", "/api/desktop-auth/exchange", { body: { code } }));
    const token = typeof answer.token === "string" && answer.token ? answer.token : null;
    this.adoptToken(token, issuedBy);
    return { user: answer.user as User, token };
  }

  async getSession(): Promise<Session | null> {
    if (!this.token) return null;
    let data: unknown;
    try {
      data = await this.call("GET", "/api/auth/get-session");
    } catch (e) {
      if (e instanceof ApiError && (e.status === 401 || e.status === 403)) return null;
      throw e;
    }
    if (data === undefined || data === null) return null;
    if (isObject(data) && data.user) {
      const session = isObject(data.session) ? data.session : {};
      const active = session.activeOrganizationId;
      return { user: data.user as User, activeOrganizationId: typeof active === "string" ? active : null };
    }
    throw new ApiError(0, "Unexpected get-session response shape", data);
  }

  // --- Organisations, members and invitations

  createOrganization(fields: { name: string; slug: string }) {
    return this.call<Organization>("POST", "/api/auth/organization/create", {
      body: { name: fields.name, slug: fields.slug },
    });
  }

  // The server may list an organisation twice; the first record of each id stays.
  async listOrganizations(): Promise<Organization[]> {
    const data = await this.call("GET", "/api/auth/organization/list");
    const seen = new Set<unknown>();
    return (Array.isArray(data) ? (data as Organization[]) : []).filter((o) => {
      if (seen.has(o.id)) return false;
      seen.add(o.id);
      return true;
    });
  }

  async setActiveOrganization(organizationId: string | null): Promise<void> {
    await this.request("POST", "/api/auth/organization/set-active", { body: { organizationId } });
  }

  async listMembers(organizationId?: string): Promise<Member[]> {
    const data = await this.call("GET", "/api/auth/organization/list-members", { query: { organizationId } });
    return listOrField<Member>(data, "members");
  }

  inviteMember(fields: { email: string; role: string; organizationId: string }) {
    return this.call<Invitation>("POST", "/api/auth/organization/invite-member", {
      body: { email: fields.email, role: fields.role, organizationId: fields.organizationId },
    });
  }

  async listInvitations(organizationId?: string): Promise<Invitation[]> {
    const data = await this.call("GET", "/api/auth/organization/list-invitations", { query: { organizationId } });
    return listOrField<Invitation>(data, "invitations");
  }

  async listUserInvitations(): Promise<Invitation[]> {
    return listOrField<Invitation>(await this.call("GET", "/api/auth/organization/list-user-invitations"), "invitations");
  }

  async acceptInvitation(invitationId: string): Promise<void> {
    await this.request("POST", "/api/auth/organization/accept-invitation", { body: { invitationId } });
  }

  async rejectInvitation(invitationId: string): Promise<void> {
    await this.request("POST", "/api/auth/organization/reject-invitation", { body: { invitationId } });
  }

  // Names no organisation: the code is that of the one last made active.
  async getJoinCode(): Promise<string> {
    return answerOf(await this.call("GET", "/api/orgs/join-code")).code as string;
  }

  async joinVault(code: string): Promise<JoinResult> {
    const answer = answerOf(await this.call("POST", "/api/orgs/join", { body: { code } }));
    return { ...answer, organizationId: organizationIdOf(answer) as string, alreadyMember: answer.alreadyMember === true };
  }

  deleteRemoteVault(orgId: string) {
    return this.call("DELETE", `/api/orgs/${enc(orgId)}`);
  }

  async removeMember(orgId: string, userId: string): Promise<void> {
    await this.request("DELETE", `/api/orgs/${enc(orgId)}/members/${enc(userId)}`);
  }

  async updateMemberRole(orgId: string, userId: string, role: MemberRole): Promise<void> {
    await this.request("PATCH", `/api/orgs/${enc(orgId)}/members/${enc(userId)}`, { body: { role } });
  }

  // --- AI tools and web capture

  async listMcpConnections(): Promise<McpConnections> {
    const answer = answerOf(await this.call("GET", "/api/mcp/tokens"));
    return {
      tokens: (Array.isArray(answer.tokens) ? answer.tokens : []) as Json[],
      tools: (Array.isArray(answer.tools) ? answer.tools : []) as Json[],
    };
  }

  async listMcpTokens(): Promise<Json[]> {
    return (await this.listMcpConnections()).tokens;
  }

  createMcpToken(name: string) {
    return this.call<Json>("POST", "/api/mcp/tokens", { body: { name } });
  }

  createScopedMcpToken(name: string, scope: "full" | "inbox", folderId?: string | null) {
    const body: Json = { name, scope };
    if (folderId !== undefined && folderId !== null) body.folderId = folderId;
    return this.call<Json>("POST", "/api/mcp/tokens", { body });
  }

  async revokeMcpToken(id: string): Promise<void> {
    await this.request("DELETE", `/api/mcp/tokens/${enc(id)}`);
  }

  async listMcpOAuthGrants(): Promise<Json[]> {
    return listField<Json>(await this.call("GET", "/api/mcp/oauth-grants"), "grants");
  }

  async revokeMcpOAuthGrant(clientId: string): Promise<void> {
    await this.request("DELETE", `/api/mcp/oauth-grants/${enc(clientId)}`);
  }

  async listCaptureFolders(vaultId: string): Promise<Json[]> {
    return listField<Json>(await this.call("GET", "/api/capture/folders", { query: { vaultId } }), "folders");
  }

  createCapturePairingCode(fields: { organizationId: string; vaultId: string; folderId: string }) {
    return this.call<{ code: string; expiresAt: string; folderPath: string }>("POST", "/api/capture/pairing-codes", {
      body: { organizationId: fields.organizationId, vaultId: fields.vaultId, folderId: fields.folderId },
    });
  }

  async listCaptureTokens(): Promise<Json[]> {
    return listField<Json>(await this.call("GET", "/api/capture/tokens"), "tokens");
  }

  async revokeCaptureToken(id: string): Promise<void> {
    await this.request("DELETE", `/api/capture/tokens/${enc(id)}`);
  }

  // --- Public links

  createPublicLink(docId: string) {
    return this.call<{ url: string }>("POST", `/api/notes/${enc(docId)}/public-link`);
  }

  async getPublicLink(docId: string): Promise<{ url: string } | null> {
    const link = answerOf(await this.call("GET", `/api/notes/${enc(docId)}/public-link`)).link;
    return (link ?? null) as { url: string } | null;
  }

  async revokePublicLink(docId: string): Promise<void> {
    await this.request("DELETE", `/api/notes/${enc(docId)}/public-link`);
  }

  // --- Server vaults and the folder and note registry

  async listVaults(): Promise<ServerVault[]> {
    return listField<ServerVault>(await this.call("GET", "/api/vaults"), "vaults");
  }

  createVault(fields: { name: string; organizationId: string }) {
    return this.call<ServerVault>("POST", "/api/vaults", {
      body: { name: fields.name, organizationId: fields.organizationId },
    });
  }

  updateVaultSettings(vaultId: string, fields: { rootFrozen: boolean }) {
    return this.call<ServerVault>("PATCH", `/api/vaults/${enc(vaultId)}`, { body: { rootFrozen: fields.rootFrozen } });
  }

  async listAccessTree(vaultId: string): Promise<AccessTree> {
    const answer = answerOf(await this.call("GET", `/api/vaults/${enc(vaultId)}/access-tree`));
    return {
      folders: (Array.isArray(answer.folders) ? answer.folders : []) as AccessTree["folders"],
      notes: (Array.isArray(answer.notes) ? answer.notes : []) as AccessTree["notes"],
    };
  }

  async listFolders(vaultId: string): Promise<FolderRecord[]> {
    return (await this.listFolderRegistry(vaultId)).folders;
  }

  async listFolderRegistry(vaultId: string): Promise<{ folders: FolderRecord[]; tombstones: unknown[] | null }> {
    const answer = answerOf(await this.call("GET", "/api/folders", { query: { vaultId } }));
    return {
      folders: (Array.isArray(answer.folders) ? answer.folders : []) as FolderRecord[],
      tombstones: Array.isArray(answer.tombstones) ? answer.tombstones : null,
    };
  }

  createFolder(fields: { vaultId: string; name: string; path: string; parentId: string | null }) {
    return this.call<FolderRecord>("POST", "/api/folders", {
      body: { vaultId: fields.vaultId, name: fields.name, path: fields.path, parentId: fields.parentId },
    });
  }

  updateFolder(id: string, fields: { color: string | null } | { name: string; path: string; parentId: string | null }) {
    return this.call("PATCH", `/api/folders/${enc(id)}`, { body: fields });
  }

  async deleteFolder(id: string): Promise<void> {
    await this.request("DELETE", `/api/folders/${enc(id)}`);
  }

  async listNotes(vaultId: string): Promise<NoteRecord[]> {
    return (await this.listNoteRegistry(vaultId)).notes;
  }

  async listNoteRegistry(vaultId: string): Promise<{ notes: NoteRecord[]; tombstones: unknown[] | null }> {
    const answer = answerOf(await this.call("GET", "/api/notes", { query: { vaultId } }));
    return {
      notes: (Array.isArray(answer.notes) ? answer.notes : []) as NoteRecord[],
      tombstones: Array.isArray(answer.tombstones) ? answer.tombstones : null,
    };
  }

  createNote(fields: { vaultId: string; relPath: string; title: string; folderId: string | null; docId?: string | null }) {
    const body: Json = {
      vaultId: fields.vaultId,
      relPath: fields.relPath,
      title: fields.title,
      folderId: fields.folderId,
    };
    if (fields.docId) body.docId = fields.docId;
    return this.call<NoteRecord>("POST", "/api/notes", { body });
  }

  updateNote(docId: string, fields: { color: string | null } | { relPath: string; folderId: string | null }) {
    return this.call("PATCH", `/api/notes/${enc(docId)}`, { body: fields });
  }

  async deleteNote(docId: string): Promise<void> {
    await this.request("DELETE", `/api/notes/${enc(docId)}`);
  }

  // --- Versions and checkpoints

  async listNoteVersions(docId: string): Promise<Json[]> {
    return listField<Json>(await this.call("GET", `/api/notes/${enc(docId)}/versions`), "versions");
  }

  getNoteVersion(docId: string, n: number) {
    return this.call<Json & { content: string }>("GET", `/api/notes/${enc(docId)}/versions/${enc(n)}`);
  }

  revertNoteToVersion(docId: string, n: number) {
    return this.call("POST", `/api/notes/${enc(docId)}/versions/${enc(n)}/revert`);
  }

  async listCheckpoints(vaultId: string): Promise<Json[]> {
    return listField<Json>(await this.call("GET", `/api/vaults/${enc(vaultId)}/checkpoints`), "checkpoints");
  }

  createCheckpoint(vaultId: string, label?: string | null) {
    const body = label !== undefined && label !== null ? { label } : {};
    return this.call("POST", `/api/vaults/${enc(vaultId)}/checkpoints`, { body });
  }

  async deleteCheckpoint(vaultId: string, id: string): Promise<void> {
    await this.request("DELETE", `/api/vaults/${enc(vaultId)}/checkpoints/${enc(id)}`);
  }

  revertToCheckpoint(vaultId: string, id: string) {
    return this.call<{
      docsChanged: number;
      docsRestored: number;
      docsDeleted: number;
      docsSkipped: number;
      foldersSkipped: number;
    }>("POST", `/api/vaults/${enc(vaultId)}/checkpoints/${enc(id)}/revert`);
  }

  // --- Shares, access and locks

  async listShares(resourceType: ResourceType, resourceId: string): Promise<Share[]> {
    return listField<Share>(await this.call("GET", "/api/shares", { query: { resourceType, resourceId } }), "shares");
  }

  listVaultShares(orgId: string) {
    return this.listShares("vault", orgId);
  }

  createShare(fields: {
    resourceType: ResourceType;
    resourceId: string;
    principalType?: PrincipalType;
    principalId?: string;
    permission: SharePermission;
  }) {
    return this.call<Share>("POST", "/api/shares", {
      body: {
        resourceType: fields.resourceType,
        resourceId: fields.resourceId,
        principalType: fields.principalType,
        principalId: fields.principalId,
        permission: fields.permission,
      },
    });
  }

  async revokeShare(id: string): Promise<void> {
    await this.request("DELETE", `/api/shares/${enc(id)}`);
  }

  async resolveAccess(resourceType: ResourceType, resourceId: string): Promise<{ members: Json[] }> {
    const data = await this.call("GET", "/api/resolve-access", { query: { resourceType, resourceId } });
    return { members: listField<Json>(data, "members") };
  }

  async listVaultLocks(vaultId: string): Promise<Share[]> {
    return listField<Share>(await this.call("GET", `/api/vaults/${enc(vaultId)}/locks`), "locks");
  }

  // --- Live-sync tokens

  async syncToken(docId: string): Promise<SyncToken> {
    const answer = answerOf(await this.call("POST", "/api/sync-token", { body: { docId } }));
    return { token: answer.token as string, readOnly: answer.readOnly === true };
  }

  async vaultSyncToken(vaultId: string): Promise<{ token: string }> {
    const answer = answerOf(await this.call("POST", "/api/vault-sync-token", { body: { vaultId } }));
    return { token: answer.token as string };
  }

  // --- Attachment blobs: raw bytes, and only the base headers

  async listVaultBlobs(vaultId: string): Promise<Json[]> {
    return listField<Json>(await this.call("GET", `/api/vaults/${enc(vaultId)}/blobs`), "blobs");
  }

  async uploadBlob(upload: BlobUpload): Promise<unknown> {
    const headers: Record<string, string> = {
      ...this.baseHeaders(),
      "Content-Type": upload.mime || "application/octet-stream",
      "x-rel-path": nameHeaderValue(upload.relPath),
    };
    if (upload.fileName) headers["x-file-name"] = nameHeaderValue(upload.fileName);
    const res = await this.fetchImpl(`${this.baseUrl}/api/vaults/${enc(upload.vaultId)}/blobs`, {
      method: "POST",
      headers,
      body: upload.bytes.slice(),
    });
    const text = await res.text();
    if (!ok(res.status)) {
      // An error page (a proxy's HTML) still reports its status.
      const body = text === "" ? {} : decode(text);
      const error = isObject(body) ? body.error : undefined;
      throw new ApiError(res.status, typeof error === "string" ? error : `HTTP ${res.status}`, body);
    }
    return text === "" ? {} : JSON.parse(text);
  }

  async downloadBlob(id: string): Promise<Uint8Array> {
    const res = await this.fetchImpl(`${this.baseUrl}/api/blobs/${enc(id)}`, {
      method: "GET",
      headers: this.baseHeaders(),
    });
    if (!ok(res.status)) {
      let text = "";
      try {
        text = await res.text();
      } catch {
        // Unreadable: the status alone.
      }
      throw new ApiError(res.status, text || `HTTP ${res.status}`);
    }
    return new Uint8Array(await res.arrayBuffer());
  }
}
