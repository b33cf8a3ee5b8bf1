import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';

describe('shares, resolved access and locks', () => {
  const srv = useServer();

  // Owner, admin and two members; a folder "team" with a note of the owner and a root note of member one.
  async function setup() {
    const base = srv.current.url;
    const o = await newAccount(srv.current, 'Owner');
    const a = await newAccount(srv.current, 'Admin');
    const m1 = await newAccount(srv.current, 'One');
    const m2 = await newAccount(srv.current, 'Two');
    const { org, vault } = await newOrgWithVault(srv.current, o);
    for (const x of [a, m1, m2]) await join(srv.current, o, x);
    await call(base, 'PATCH', `/api/orgs/${org.id}/members/${a.user.id}`, { token: o.token, body: { role: 'admin' } });
    const folder = (await call(base, 'POST', '/api/folders', { token: o.token, body: { vaultId: vault.id, name: 'team', path: 'team', parentId: null } })).data;
    const teamNote = (await call(base, 'POST', '/api/notes', { token: o.token, body: { vaultId: vault.id, relPath: 'team/a.md', title: 'a', folderId: folder.id } })).data;
    const own = (await call(base, 'POST', '/api/notes', { token: m1.token, body: { vaultId: vault.id, relPath: 'mine.md', title: 'mine', folderId: null } })).data;
    const share = (body) => call(base, 'POST', '/api/shares', { token: o.token, body });
    return { base, o, a, m1, m2, org, vault, folder, teamNote, own, share };
  }

  const levels = async (base, token, resourceId) => {
    const r = await call(base, 'GET', `/api/resolve-access?resourceType=file&resourceId=${encodeURIComponent(resourceId)}`, { token });
    return Object.fromEntries(r.data.members.map((m) => [m.name, `${m.permission}${m.denied ? '/denied' : ''}${m.capped ? '/capped' : ''}`]));
  };

  it('resolves each member\'s access from the vault default, shares, denies and locks', async () => {
    const cases = [
      ['private by default: managers and the creator only', () => [], { Owner: 'edit', Admin: 'edit', One: 'none', Two: 'none' }],
      ['shared vault', ({ org }) => [{ resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'edit' }], { Owner: 'edit', Admin: 'edit', One: 'edit', Two: 'edit' }],
      ['read-only vault: managers keep editing', ({ org }) => [{ resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'view' }], { Owner: 'edit', Admin: 'edit', One: 'view', Two: 'view' }],
      ['private folder hides from everyone but a named member', ({ org, folder, teamNote, m2 }) => [
        { resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'edit' },
        { resourceType: 'folder', resourceId: folder.id, principalType: 'org', permission: 'denied' },
        { resourceType: 'file', resourceId: teamNote.docId, principalId: m2.user.id, permission: 'edit' },
      ], { Owner: 'none/denied', Admin: 'none/denied', One: 'none/denied', Two: 'edit' }],
      ['team lock on the folder caps everyone, admins included', ({ org, folder }) => [
        { resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'edit' },
        { resourceType: 'folder', resourceId: folder.id, principalType: 'org', permission: 'locked' },
      ], { Owner: 'view/capped', Admin: 'view/capped', One: 'view/capped', Two: 'view/capped' }],
      ['a member lock and a member deny touch only them', ({ org, teamNote, m1, m2 }) => [
        { resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'edit' },
        { resourceType: 'file', resourceId: teamNote.docId, principalId: m1.user.id, permission: 'locked' },
        { resourceType: 'file', resourceId: teamNote.docId, principalType: 'user', principalId: m2.user.id, permission: 'denied' },
      ], { Owner: 'edit', Admin: 'edit', One: 'view/capped', Two: 'none/denied' }],
    ];
    for (const [name, shares, expected] of cases) {
      const fx = await setup();
      for (const body of shares(fx)) assert.equal((await fx.share(body)).status, 200, name);
      assert.deepEqual(await levels(fx.base, fx.o.token, fx.teamNote.docId), expected, name);
    }
  });

  it('lists only what a member can reach and refuses their writes to read-only notes', async () => {
    const { base, org, m1, m2, vault, teamNote, own, share } = await setup();
    const paths = async (acc) => (await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: acc.token })).data.notes.map((n) => n.relPath).sort();
    assert.deepEqual(await paths(m1), ['mine.md']);
    assert.deepEqual(await paths(m2), []);
    assert.deepEqual((await call(base, 'GET', `/api/folders?vaultId=${vault.id}`, { token: m2.token })).data.folders, []);
    await share({ resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'view' });
    assert.deepEqual(await paths(m2), ['mine.md', 'team/a.md']);
    const write = await call(base, 'PATCH', `/api/notes/${teamNote.docId}`, { token: m2.token, body: { color: '#123456' } });
    assert.equal(write.status, 403);
    assert.equal((await call(base, 'PATCH', `/api/notes/${own.docId}`, { token: m1.token, body: { color: '#123456' } })).status, 200);
    assert.equal((await call(base, 'POST', '/api/sync-token', { token: m2.token, body: { docId: teamNote.docId } })).data.readOnly, true);
  });

  it('keeps a private folder in the managers\' access tree while every registry list and member loses it', async () => {
    const { base, org, o, a, m1, vault, folder, share } = await setup();
    await share({ resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'edit' });
    await share({ resourceType: 'folder', resourceId: folder.id, principalType: 'org', permission: 'denied' });
    const tree = async (acc) => {
      const t = (await call(base, 'GET', `/api/vaults/${vault.id}/access-tree`, { token: acc.token })).data;
      return [...t.folders.map((f) => f.path), ...t.notes.map((n) => n.relPath)].sort();
    };
    const registry = async (acc) => (await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: acc.token })).data.notes.map((n) => n.relPath).sort();
    for (const [who, acc, expected] of [['owner', o, ['mine.md', 'team', 'team/a.md']], ['admin', a, ['mine.md', 'team', 'team/a.md']], ['member', m1, ['mine.md']]]) {
      assert.deepEqual(await tree(acc), expected, who);
      assert.deepEqual(await registry(acc), ['mine.md'], who);
    }
  });

  it('lets only managers share, validates the record and lists the vault\'s locks and denies', async () => {
    const { base, org, m1, m2, vault, folder, teamNote, share } = await setup();
    const stranger = await newAccount(srv.current);
    assert.equal((await call(base, 'POST', '/api/shares', { token: m1.token, body: { resourceType: 'file', resourceId: teamNote.docId, principalType: 'org', permission: 'edit' } })).status, 403);
    assert.equal((await share({ resourceType: 'file', resourceId: teamNote.docId, principalType: 'org', permission: 'owner' })).status, 400);
    assert.equal((await share({ resourceType: 'thing', resourceId: 'x', principalType: 'org', permission: 'edit' })).status, 400);
    assert.equal((await share({ resourceType: 'file', resourceId: 'nope', principalType: 'org', permission: 'edit' })).status, 404);
    assert.equal((await share({ resourceType: 'file', resourceId: teamNote.docId, principalId: stranger.user.id, permission: 'edit' })).status, 400);

    const lock = (await share({ resourceType: 'folder', resourceId: folder.id, principalType: 'org', permission: 'locked' })).data;
    const deny = (await share({ resourceType: 'file', resourceId: teamNote.docId, principalId: m2.user.id, permission: 'denied' })).data;
    const view = (await share({ resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'view' })).data;
    assert.equal(deny.principalType, 'user');
    assert.equal(view.principalId, '');
    const listed = await call(base, 'GET', `/api/shares?resourceType=vault&resourceId=${org.id}`, { token: m1.token });
    assert.deepEqual(listed.data.shares.map((s) => s.id), [view.id]);
    const locks = await call(base, 'GET', `/api/vaults/${vault.id}/locks`, { token: m1.token });
    assert.deepEqual(locks.data.locks.map((s) => s.id).sort(), [lock.id, deny.id].sort());
    assert.equal((await call(base, 'DELETE', `/api/shares/${lock.id}`, { token: m1.token })).status, 403);
    assert.equal((await call(base, "DELETE", `/api/shares/${lock.id}`)).status, 401);
  });
});
