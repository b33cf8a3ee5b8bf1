// Share records (who may reach a vault, folder or note, and how), the access
// they resolve to per member, and the vault's locks and denies.
import { randomUUID } from 'node:crypto';
import { HttpError } from '../http.mjs';
import { accessOf, canRead, isManager, requireManager, requireMember, requireVault, resolveResource } from '../access.mjs';
import { notFound, requireObject, requireString } from './util.mjs';

const RESOURCE_TYPES = ['vault', 'folder', 'file'];
const PERMISSIONS = ['edit', 'view', 'denied', 'locked'];

function shareRecord(sh) {
  return { id: sh.id, resourceType: sh.resourceType, resourceId: sh.resourceId, principalType: sh.principalType, principalId: sh.principalId, permission: sh.permission, createdAt: sh.createdAt, createdBy: sh.createdBy };
}

export function shareRoutes(r, { store, events }) {
  const resourceFrom = (type, id) => {
    if (!RESOURCE_TYPES.includes(type)) throw new HttpError(400, 'resourceType must be "vault", "folder" or "file"', 'INVALID_REQUEST');
    const resource = resolveResource(store, type, requireString(id, 'resourceId'));
    if (!resource) throw notFound('Resource');
    return resource;
  };

  // Members see the shares of what they can reach; managers see all.
  const readableResource = (ctx, type, id) => {
    const resource = resourceFrom(type, id);
    const member = requireMember(store, resource.orgId, ctx.user.id);
    if (resource.kind !== 'vault' && !isManager(member) && !canRead(store, ctx.user.id, resource)) {
      throw new HttpError(403, 'You have no access to this item', 'no_access');
    }
    return resource;
  };

  r.add('GET', '/api/shares', async (ctx) => {
    const type = ctx.query.get('resourceType');
    const id = ctx.query.get('resourceId');
    readableResource(ctx, type, id);
    const shares = [...store.shares.values()].filter((sh) => sh.resourceType === type && sh.resourceId === id);
    return { shares: shares.map(shareRecord) };
  });

  r.add('POST', '/api/shares', async (ctx) => {
    const body = requireObject(await ctx.json());
    const resource = resourceFrom(body.resourceType, body.resourceId);
    requireManager(store, resource.orgId, ctx.user.id);
    const principalType = body.principalType ?? 'user';
    if (principalType !== 'user' && principalType !== 'org') throw new HttpError(400, 'principalType must be "org" or "user"', 'INVALID_REQUEST');
    if (!PERMISSIONS.includes(body.permission)) throw new HttpError(400, 'permission must be "edit", "view", "denied" or "locked"', 'INVALID_REQUEST');
    let principalId = '';
    if (principalType === 'user') {
      principalId = requireString(body.principalId, 'principalId');
      if (!store.memberOf(resource.orgId, principalId)) throw new HttpError(400, 'That user is not a member of this vault', 'NOT_A_MEMBER');
    }
    const same = [...store.shares.values()].find((sh) => sh.resourceType === body.resourceType && sh.resourceId === body.resourceId
      && sh.principalType === principalType && sh.principalId === principalId && sh.permission === body.permission);
    if (same) return shareRecord(same);
    const sh = {
      id: randomUUID(), resourceType: body.resourceType, resourceId: body.resourceId, principalType, principalId,
      permission: body.permission, createdAt: new Date().toISOString(), createdBy: ctx.user.id,
    };
    store.shares.set(sh.id, sh);
    events.emit('acl', resource.orgId);
    return shareRecord(sh);
  });

  r.add('DELETE', '/api/shares/:id', async (ctx) => {
    const sh = store.shares.get(ctx.params.id);
    if (!sh) throw notFound('Share');
    const resource = resolveResource(store, sh.resourceType, sh.resourceId);
    if (!resource) {
      store.shares.delete(sh.id);
      return { success: true };
    }
    requireManager(store, resource.orgId, ctx.user.id);
    store.shares.delete(sh.id);
    events.emit('acl', resource.orgId);
    return { success: true };
  });

  r.add('GET', '/api/resolve-access', async (ctx) => {
    const resource = readableResource(ctx, ctx.query.get('resourceType'), ctx.query.get('resourceId'));
    const members = store.membersOf(resource.orgId).map((m) => {
      const u = store.users.get(m.userId);
      const a = accessOf(store, m.userId, resource);
      return { userId: m.userId, name: u?.name ?? null, email: u?.email ?? null, image: u?.image ?? null, role: m.role, permission: a.permission, denied: a.denied, capped: a.capped };
    });
    return { members };
  });

  r.add('GET', '/api/vaults/:vaultId/locks', async (ctx) => {
    const vault = requireVault(store, ctx.params.vaultId, ctx.user.id);
    const inVault = (sh) => {
      if (sh.resourceType === 'vault') return sh.resourceId === vault.organizationId;
      const res = resolveResource(store, sh.resourceType, sh.resourceId);
      return !!res && res.vault?.id === vault.id;
    };
    const locks = [...store.shares.values()].filter((sh) => (sh.permission === 'locked' || sh.permission === 'denied') && inVault(sh));
    return { locks: locks.map(shareRecord) };
  });
}
