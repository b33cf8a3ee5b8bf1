import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';

describe('organisations, members and invitations', () => {
  const srv = useServer();

  it('creates an organisation with its creator as owner and refuses a taken slug', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const made = await call(base, 'POST', '/api/auth/organization/create', { token: owner.token, body: { name: 'Design', slug: 'design' } });
    assert.equal(made.status, 200);
    const again = await call(base, 'POST', '/api/auth/organization/create', { token: owner.token, body: { name: 'Design', slug: 'design' } });
    assert.equal(again.status, 400);
    assert.match(`${again.data.message} ${JSON.stringify(again.data)}`.toLowerCase(), /slug|exist|taken/);
    const list = await call(base, 'GET', '/api/auth/organization/list', { token: owner.token });
    assert.deepEqual(list.data.map((o) => o.id), [made.data.id]);
    const members = await call(base, 'GET', `/api/auth/organization/list-members?organizationId=${made.data.id}`, { token: owner.token });
    assert.equal(members.data.members[0].role, 'owner');
    assert.equal(members.data.members[0].user.email, owner.email);
  });

  it('sets the active organisation only for members, and names it in the session', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const stranger = await newAccount(srv.current);
    const { org } = await newOrgWithVault(srv.current, owner);
    const s = await call(base, 'GET', '/api/auth/get-session', { token: owner.token });
    assert.equal(s.data.session.activeOrganizationId, org.id);
    const refused = await call(base, 'POST', '/api/auth/organization/set-active', { token: stranger.token, body: { organizationId: org.id } });
    assert.equal(refused.status, 403);
    assert.equal((await call(base, 'GET', `/api/auth/organization/list-members?organizationId=${org.id}`, { token: stranger.token })).status, 403);
  });

  it('joins by code once, case-insensitively, and shows the code only to managers', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const member = await newAccount(srv.current);
    const { org } = await newOrgWithVault(srv.current, owner);
    const code = (await call(base, 'GET', '/api/orgs/join-code', { token: owner.token })).data.code;
    assert.match(code, /^[A-Z0-9]{8}$/);
    const first = await call(base, 'POST', '/api/orgs/join', { token: member.token, body: { code: code.toLowerCase() } });
    assert.deepEqual(first.data, { organizationId: org.id, alreadyMember: false });
    const second = await call(base, 'POST', '/api/orgs/join', { token: member.token, body: { code } });
    assert.deepEqual(second.data, { organizationId: org.id, alreadyMember: true });
    assert.equal((await call(base, 'POST', '/api/orgs/join', { token: member.token, body: { code: 'NOPE0000' } })).status, 404);
    await call(base, 'POST', '/api/auth/organization/set-active', { token: member.token, body: { organizationId: org.id } });
    assert.equal((await call(base, 'GET', '/api/orgs/join-code', { token: member.token })).status, 403);
  });

  it('invites by e-mail; the invitee lists, accepts or rejects it', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const invitee = await newAccount(srv.current, 'Ivy');
    const other = await newAccount(srv.current, 'Otto');
    const { org } = await newOrgWithVault(srv.current, owner);
    const inv = await call(base, 'POST', '/api/auth/organization/invite-member', { token: owner.token, body: { email: invitee.email, role: 'admin', organizationId: org.id } });
    assert.equal(inv.status, 200);
    assert.equal(inv.data.status, 'pending');
    const listed = await call(base, 'GET', `/api/auth/organization/list-invitations?organizationId=${org.id}`, { token: owner.token });
    assert.deepEqual(listed.data.map((i) => i.id), [inv.data.id]);
    const mine = await call(base, 'GET', '/api/auth/organization/list-user-invitations', { token: invitee.token });
    assert.deepEqual(mine.data.map((i) => i.id), [inv.data.id]);
    assert.equal((await call(base, 'GET', '/api/auth/organization/list-user-invitations', { token: other.token })).data.length, 0);
    assert.equal((await call(base, 'POST', '/api/auth/organization/accept-invitation', { token: other.token, body: { invitationId: inv.data.id } })).status, 404);
    const ok = await call(base, 'POST', '/api/auth/organization/accept-invitation', { token: invitee.token, body: { invitationId: inv.data.id } });
    assert.equal(ok.status, 200);
    assert.equal(ok.data.member.role, 'admin');
    assert.equal((await call(base, 'POST', '/api/auth/organization/reject-invitation', { token: invitee.token, body: { invitationId: inv.data.id } })).status, 400);

    const inv2 = await call(base, 'POST', '/api/auth/organization/invite-member', { token: owner.token, body: { email: other.email, role: 'member', organizationId: org.id } });
    assert.equal((await call(base, 'POST', '/api/auth/organization/reject-invitation', { token: other.token, body: { invitationId: inv2.data.id } })).status, 200);
    assert.equal((await call(base, 'GET', '/api/auth/organization/list-user-invitations', { token: other.token })).data.length, 0);
    const dup = await call(base, 'POST', '/api/auth/organization/invite-member', { token: owner.token, body: { email: invitee.email, role: 'member', organizationId: org.id } });
    assert.equal(dup.status, 400);
  });

  it('lets owners manage admins and members, admins only members, nobody the owner or themselves', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current, 'Owner');
    const admin = await newAccount(srv.current, 'Admin');
    const admin2 = await newAccount(srv.current, 'Admin2');
    const member = await newAccount(srv.current, 'Member');
    const { org } = await newOrgWithVault(srv.current, owner);
    for (const a of [admin, admin2, member]) await join(srv.current, owner, a);
    const patch = (actor, target, role) => call(base, 'PATCH', `/api/orgs/${org.id}/members/${target.user.id}`, { token: actor.token, body: { role } });
    assert.equal((await patch(owner, admin, 'admin')).status, 200);
    assert.equal((await patch(owner, admin2, 'admin')).status, 200);
    const cases = [
      [admin, admin2, 'member', 403],
      [admin, owner, 'member', 403],
      [admin, admin, 'member', 403],
      [member, admin, 'member', 403],
      [owner, owner, 'admin', 403],
      [owner, member, 'owner', 400],
      [admin, member, 'admin', 200],
      [owner, member, 'member', 200],
    ];
    for (const [actor, target, role, status] of cases) {
      assert.equal((await patch(actor, target, role)).status, status, `${actor.user.name} → ${target.user.name} ${role}`);
    }
    assert.equal((await call(base, 'DELETE', `/api/orgs/${org.id}/members/${admin2.user.id}`, { token: admin.token })).status, 403);
    assert.equal((await call(base, 'DELETE', `/api/orgs/${org.id}/members/${member.user.id}`, { token: admin.token })).status, 200);
    assert.equal((await call(base, 'DELETE', `/api/orgs/${org.id}/members/${member.user.id}`, { token: admin.token })).status, 404);
    assert.equal((await call(base, 'GET', '/api/vaults', { token: member.token })).data.vaults.length, 0);
  });

  it('deletes an organisation only for its owner, with its vaults', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const admin = await newAccount(srv.current);
    const { org } = await newOrgWithVault(srv.current, owner);
    await join(srv.current, owner, admin);
    await call(base, 'PATCH', `/api/orgs/${org.id}/members/${admin.user.id}`, { token: owner.token, body: { role: 'admin' } });
    assert.equal((await call(base, 'DELETE', `/api/orgs/${org.id}`, { token: admin.token })).status, 403);
    assert.equal((await call(base, 'DELETE', `/api/orgs/${org.id}`, { token: owner.token })).status, 200);
    assert.equal((await call(base, 'GET', '/api/auth/organization/list', { token: owner.token })).data.length, 0);
    assert.equal((await call(base, 'GET', '/api/vaults', { token: owner.token })).data.vaults.length, 0);
    const s = await call(base, 'GET', '/api/auth/get-session', { token: owner.token });
    assert.equal(s.data.session.activeOrganizationId, null);
  });
});
