// Organisations (the shared vaults of an account), members, invitations and join codes.
import { HttpError } from '../http.mjs';
import { isManager, requireManager, requireMember } from '../access.mjs';
import { requireObject, requireString } from './util.mjs';

function memberRecord(store, m) {
  const u = store.users.get(m.userId);
  return { id: m.id, organizationId: m.organizationId, userId: m.userId, role: m.role, createdAt: m.createdAt, user: u ? { id: u.id, name: u.name, email: u.email, image: u.image ?? null } : null };
}

// Owners manage admins and members, admins manage members, nobody an owner or themselves.
function requireCanManageMember(me, target) {
  const ok = isManager(me) && me.userId !== target.userId && target.role !== 'owner' && (me.role === 'owner' || target.role === 'member');
  if (!ok) throw new HttpError(403, 'You are not allowed to change this member', 'FORBIDDEN');
}

export function orgRoutes(r, { store }) {
  const orgIdFrom = (ctx, given) => {
    const id = given ?? ctx.session.activeOrganizationId;
    if (!id) throw new HttpError(400, 'No organization given and none is active', 'NO_ACTIVE_ORGANIZATION');
    return id;
  };

  r.add('POST', '/api/auth/organization/create', async (ctx) => {
    const body = requireObject(await ctx.json());
    const org = store.createOrganization(ctx.user.id, { name: body.name, slug: body.slug });
    return store.publicOrg(org);
  });

  r.add('GET', '/api/auth/organization/list', async (ctx) => {
    return [...store.orgs.values()].filter((o) => store.memberOf(o.id, ctx.user.id)).map(store.publicOrg);
  });

  r.add('POST', '/api/auth/organization/set-active', async (ctx) => {
    const body = requireObject(await ctx.json());
    if (body.organizationId === null) {
      ctx.session.activeOrganizationId = null;
      return null;
    }
    const orgId = requireString(body.organizationId, 'organizationId');
    requireMember(store, orgId, ctx.user.id);
    ctx.session.activeOrganizationId = orgId;
    return store.publicOrg(store.orgs.get(orgId));
  });

  r.add('GET', '/api/auth/organization/list-members', async (ctx) => {
    const orgId = orgIdFrom(ctx, ctx.query.get('organizationId'));
    requireMember(store, orgId, ctx.user.id);
    const members = store.membersOf(orgId).map((m) => memberRecord(store, m));
    return { members, total: members.length };
  });

  r.add('POST', '/api/auth/organization/invite-member', async (ctx) => {
    const body = requireObject(await ctx.json());
    const orgId = orgIdFrom(ctx, body.organizationId);
    const me = requireManager(store, orgId, ctx.user.id);
    const email = requireString(body.email, 'email').trim().toLowerCase();
    if (!/^[^\s@]+@[^\s@]+$/.test(email)) throw new HttpError(400, 'Invalid email', 'INVALID_EMAIL');
    const role = body.role ?? 'member';
    if (!['member', 'admin', 'owner'].includes(role)) throw new HttpError(400, 'Invalid role', 'INVALID_ROLE');
    if (role === 'owner' && me.role !== 'owner') throw new HttpError(403, 'Only an owner can invite an owner', 'FORBIDDEN');
    const invitee = store.findUserByEmail(email);
    if (invitee && store.memberOf(orgId, invitee.id)) throw new HttpError(400, 'User is already a member of this organization', 'USER_IS_ALREADY_A_MEMBER');
    for (const inv of store.invitations.values()) {
      if (inv.organizationId === orgId && inv.email === email && inv.status === 'pending') {
        throw new HttpError(400, 'User is already invited to this organization', 'USER_IS_ALREADY_INVITED');
      }
    }
    return store.createInvitation(orgId, ctx.user.id, { email, role });
  });

  r.add('GET', '/api/auth/organization/list-invitations', async (ctx) => {
    const orgId = orgIdFrom(ctx, ctx.query.get('organizationId'));
    requireMember(store, orgId, ctx.user.id);
    return [...store.invitations.values()].filter((i) => i.organizationId === orgId);
  });

  r.add('GET', '/api/auth/organization/list-user-invitations', async (ctx) => {
    return [...store.invitations.values()]
      .filter((i) => i.email === ctx.user.email && i.status === 'pending')
      .map((i) => ({ ...i, organizationName: store.orgs.get(i.organizationId)?.name ?? null, inviterName: store.users.get(i.inviterId)?.name ?? null }));
  });

  const pendingInvitationFor = (ctx, id) => {
    const inv = typeof id === 'string' ? store.invitations.get(id) : undefined;
    if (!inv || inv.email !== ctx.user.email) throw new HttpError(404, 'Invitation not found', 'INVITATION_NOT_FOUND');
    if (inv.status !== 'pending' || Date.parse(inv.expiresAt) <= Date.now()) throw new HttpError(400, 'Invitation is no longer pending', 'INVITATION_NOT_PENDING');
    return inv;
  };

  r.add('POST', '/api/auth/organization/accept-invitation', async (ctx) => {
    const body = requireObject(await ctx.json());
    const inv = pendingInvitationFor(ctx, body.invitationId);
    inv.status = 'accepted';
    const member = store.addMember(inv.organizationId, ctx.user.id, inv.role);
    return { invitation: inv, member: memberRecord(store, member) };
  });

  r.add('POST', '/api/auth/organization/reject-invitation', async (ctx) => {
    const body = requireObject(await ctx.json());
    const inv = pendingInvitationFor(ctx, body.invitationId);
    inv.status = 'rejected';
    return { invitation: inv };
  });

  // The code of the session's active organisation; only its managers see it.
  r.add('GET', '/api/orgs/join-code', async (ctx) => {
    const orgId = orgIdFrom(ctx, null);
    requireManager(store, orgId, ctx.user.id);
    return { code: store.orgs.get(orgId).joinCode };
  });

  r.add('POST', '/api/orgs/join', async (ctx) => {
    const body = requireObject(await ctx.json());
    const code = requireString(body.code, 'code').trim().toUpperCase();
    const org = [...store.orgs.values()].find((o) => o.joinCode === code);
    if (!org) throw new HttpError(404, 'That join code is not valid', 'INVALID_JOIN_CODE');
    if (store.memberOf(org.id, ctx.user.id)) return { organizationId: org.id, alreadyMember: true };
    store.addMember(org.id, ctx.user.id, 'member');
    return { organizationId: org.id, alreadyMember: false };
  });

  r.add('DELETE', '/api/orgs/:orgId', async (ctx) => {
    const me = requireMember(store, ctx.params.orgId, ctx.user.id);
    if (me.role !== 'owner') throw new HttpError(403, 'Only the owner can delete this vault', 'FORBIDDEN');
    const notes = [...store.vaults.values()].filter((v) => v.organizationId === ctx.params.orgId).flatMap((v) => store.notesOf(v.id));
    store.deleteOrganization(ctx.params.orgId);
    for (const n of notes) ctx.events.emit('note-deleted', { vaultId: n.vaultId, docId: n.id });
    return { success: true, id: ctx.params.orgId };
  });

  const targetMember = (ctx) => {
    const me = requireMember(store, ctx.params.orgId, ctx.user.id);
    const target = store.memberOf(ctx.params.orgId, ctx.params.userId);
    if (!target) throw new HttpError(404, 'Member not found', 'MEMBER_NOT_FOUND');
    requireCanManageMember(me, target);
    return target;
  };

  r.add('DELETE', '/api/orgs/:orgId/members/:userId', async (ctx) => {
    const target = targetMember(ctx);
    store.members.delete(target.id);
    ctx.events.emit('member-removed', { orgId: target.organizationId, userId: target.userId });
    for (const session of store.sessions.values()) {
      if (session.userId === target.userId && session.activeOrganizationId === target.organizationId) session.activeOrganizationId = null;
    }
    return { success: true };
  });

  r.add('PATCH', '/api/orgs/:orgId/members/:userId', async (ctx) => {
    const body = requireObject(await ctx.json());
    if (!['member', 'admin'].includes(body.role)) throw new HttpError(400, 'Role must be "member" or "admin"', 'INVALID_ROLE');
    const target = targetMember(ctx);
    target.role = body.role;
    return memberRecord(store, target);
  });
}

