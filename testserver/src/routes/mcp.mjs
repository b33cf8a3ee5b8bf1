// Access tokens for AI clients (the MCP endpoint's bearer tokens), their
// browser sign-in grants, and web capture: capture folders, one-time pairing
// codes and the paired browsers' tokens.
import { randomUUID } from 'node:crypto';
import { HttpError } from '../http.mjs';
import { canEdit, canRead, folderResource, requireMember, requireVault } from '../access.mjs';
import { randomCode, randomToken, sha256Hex } from '../crypto.mjs';
import { notFound, requireObject, requireString } from './util.mjs';

const PAIRING_TTL_MS = 10 * 60 * 1000;

// What every connection may call, gated by the member's own access.
export const MCP_TOOLS = [
  { name: 'list_notes', description: 'List the notes of a folder', access: 'read' },
  { name: 'read_note', description: 'Read a note', access: 'read' },
  { name: 'search_notes', description: 'Search the notes by text', access: 'read' },
  { name: 'list_folders', description: 'List the folders', access: 'read' },
  { name: 'create_note', description: 'Create a note', access: 'write' },
  { name: 'update_note', description: 'Change the text of a note', access: 'write' },
  { name: 'move_note', description: 'Move or rename a note', access: 'write' },
  { name: 'create_folder', description: 'Create a folder', access: 'write' },
  { name: 'delete_note', description: 'Delete a note', access: 'destructive' },
];

function tokenRecord(t) {
  const { tokenHash, userId, ...rest } = t;
  return rest;
}

function editableFolder(store, userId, folderId, vaultFilter) {
  const folder = typeof folderId === 'string' ? store.folders.get(folderId) : undefined;
  if (!folder || (vaultFilter && !vaultFilter(folder))) throw notFound('Folder');
  if (!canEdit(store, userId, folderResource(store, folder))) throw new HttpError(403, 'You cannot edit that folder', 'no_access');
  return folder;
}

export function mcpRoutes(r, { store, state, config }) {
  // Test hooks: what the MCP endpoint and the extension's pairing would record.
  state.addOAuthGrant = (userId, grant) => {
    const list = store.oauthGrants.get(userId) ?? [];
    const g = { clientId: randomUUID(), clientName: 'AI client', scope: 'full', redirectHost: null, lastUsedAt: null, ...grant };
    list.push(g);
    store.oauthGrants.set(userId, list);
    return g;
  };
  state.useMcpToken = (token, client = null) => {
    const hash = sha256Hex(String(token));
    const t = [...store.mcpTokens.values()].find((x) => x.tokenHash === hash);
    if (!t) return false;
    t.useCount += 1;
    t.lastUsedAt = new Date().toISOString();
    t.lastClient = client;
    return true;
  };
  state.redeemPairingCode = (code, name = 'Chrome') => {
    const p = store.pairingCodes.get(String(code));
    if (!p) return null;
    store.pairingCodes.delete(String(code));
    if (p.expiresAt <= Date.now()) return null;
    const token = randomToken(32);
    const rec = { id: randomUUID(), name, userId: p.userId, vaultId: p.vaultId, folderId: p.folderId, tokenHash: sha256Hex(token), lastUsedAt: null, createdAt: new Date().toISOString() };
    store.captureTokens.set(rec.id, rec);
    return { token, id: rec.id };
  };

  r.add('GET', '/api/mcp/tokens', async (ctx) => {
    const orgId = ctx.session.activeOrganizationId;
    const tokens = [...store.mcpTokens.values()].filter((t) => t.userId === ctx.user.id && (!orgId || t.organizationId === orgId));
    return { tokens: tokens.map(tokenRecord), tools: MCP_TOOLS };
  });

  r.add('POST', '/api/mcp/tokens', async (ctx) => {
    const body = requireObject(await ctx.json());
    const name = requireString(body.name, 'name').trim().slice(0, 100);
    const orgId = ctx.session.activeOrganizationId;
    if (!orgId) throw new HttpError(400, 'No active vault', 'NO_ACTIVE_ORGANIZATION');
    requireMember(store, orgId, ctx.user.id);
    const scope = body.scope ?? 'full';
    if (scope !== 'full' && scope !== 'inbox') throw new HttpError(400, 'scope must be "full" or "inbox"', 'INVALID_REQUEST');
    let folderId = null;
    if (scope === 'inbox') {
      folderId = editableFolder(store, ctx.user.id, body.folderId, (f) => store.vaults.get(f.vaultId)?.organizationId === orgId).id;
    } else if (body.folderId !== undefined) {
      throw new HttpError(400, 'A full-access token takes no folder', 'INVALID_REQUEST');
    }
    const token = `${config.mcpTokenPrefix}${randomToken(30)}`;
    const t = {
      id: randomUUID(), name, scope, folderId, organizationId: orgId, userId: ctx.user.id, tokenHash: sha256Hex(token),
      tokenPrefix: token.slice(0, config.mcpTokenPrefix.length + 4), useCount: 0, lastUsedAt: null, lastClient: null, createdAt: new Date().toISOString(),
    };
    store.mcpTokens.set(t.id, t);
    return { ...tokenRecord(t), token };
  });

  r.add('DELETE', '/api/mcp/tokens/:id', async (ctx) => {
    const t = store.mcpTokens.get(ctx.params.id);
    if (!t || t.userId !== ctx.user.id) throw notFound('Token');
    store.mcpTokens.delete(t.id);
    return { success: true };
  });

  r.add('GET', '/api/mcp/oauth-grants', async (ctx) => ({ grants: store.oauthGrants.get(ctx.user.id) ?? [] }));

  r.add('DELETE', '/api/mcp/oauth-grants/:clientId', async (ctx) => {
    const list = store.oauthGrants.get(ctx.user.id) ?? [];
    const rest = list.filter((g) => g.clientId !== ctx.params.clientId);
    if (rest.length === list.length) throw notFound('Grant');
    store.oauthGrants.set(ctx.user.id, rest);
    return { success: true };
  });

  // ---- web capture

  r.add('GET', '/api/capture/folders', async (ctx) => {
    const vault = requireVault(store, ctx.query.get('vaultId'), ctx.user.id);
    const members = store.membersOf(vault.organizationId);
    const folders = store.foldersOf(vault.id).filter((f) => canEdit(store, ctx.user.id, folderResource(store, f)));
    return {
      folders: folders.map((f) => ({
        id: f.id, path: f.path, memberCount: members.length,
        visibleTo: members.filter((m) => canRead(store, m.userId, folderResource(store, f))).length,
      })),
    };
  });

  r.add('POST', '/api/capture/pairing-codes', async (ctx) => {
    const body = requireObject(await ctx.json());
    const orgId = requireString(body.organizationId, 'organizationId');
    requireMember(store, orgId, ctx.user.id);
    const vault = requireVault(store, requireString(body.vaultId, 'vaultId'), ctx.user.id);
    if (vault.organizationId !== orgId) throw new HttpError(400, 'That vault belongs to another organization', 'INVALID_REQUEST');
    const folder = editableFolder(store, ctx.user.id, body.folderId, (f) => f.vaultId === vault.id);
    let code;
    do code = randomCode(8); while (store.pairingCodes.has(code));
    const expiresAt = new Date(Date.now() + PAIRING_TTL_MS).toISOString();
    store.pairingCodes.set(code, { code, userId: ctx.user.id, vaultId: vault.id, folderId: folder.id, expiresAt: Date.parse(expiresAt) });
    return { code, expiresAt, folderPath: folder.path };
  });

  r.add('GET', '/api/capture/tokens', async (ctx) => {
    const tokens = [...store.captureTokens.values()].filter((t) => t.userId === ctx.user.id);
    return {
      tokens: tokens.map((t) => ({ id: t.id, name: t.name, folderId: t.folderId, folderPath: store.folders.get(t.folderId)?.path ?? null, lastUsedAt: t.lastUsedAt, createdAt: t.createdAt })),
    };
  });

  r.add('DELETE', '/api/capture/tokens/:id', async (ctx) => {
    const t = store.captureTokens.get(ctx.params.id);
    if (!t || t.userId !== ctx.user.id) throw notFound('Token');
    store.captureTokens.delete(t.id);
    return { success: true };
  });
}
