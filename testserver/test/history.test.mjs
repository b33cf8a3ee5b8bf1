import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';

describe('versions and checkpoints', () => {
  const srv = useServer({ storeDebounceMs: 10 });

  async function setup() {
    const base = srv.current.url;
    const owner = await newAccount(srv.current, 'Owner');
    const { org, vault } = await newOrgWithVault(srv.current, owner);
    const note = async (relPath, text) => {
      const n = (await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath, title: relPath, folderId: null } })).data;
      if (text !== undefined) await srv.current.state.setNoteText(n.docId, text, { userId: owner.user.id });
      return n;
    };
    return { base, owner, org, vault, note };
  }

  it('captures a version per stored change, newest first, and reverts after a pre-revert copy', async () => {
    const { base, owner, note } = await setup();
    const n = await note('n.md', 'first');
    await srv.current.state.setNoteText(n.docId, 'second', { userId: owner.user.id });
    await srv.current.state.setNoteText(n.docId, 'second', { userId: owner.user.id });
    const list = (await call(base, 'GET', `/api/notes/${n.docId}/versions`, { token: owner.token })).data.versions;
    assert.deepEqual(list.map((v) => v.size), [6, 5]);
    assert.equal(list[0].content, undefined);
    assert.equal(list[0].authorName, 'Owner');
    assert.match(list[0].sha256, /^[0-9a-f]{64}$/);
    const oldest = list[1];
    assert.equal((await call(base, 'GET', `/api/notes/${n.docId}/versions/${oldest.id}`, { token: owner.token })).data.content, 'first');
    assert.equal((await call(base, 'GET', `/api/notes/${n.docId}/versions/999`, { token: owner.token })).status, 404);

    assert.equal((await call(base, 'POST', `/api/notes/${n.docId}/versions/${oldest.id}/revert`, { token: owner.token })).status, 200);
    assert.equal(srv.current.state.noteText(n.docId), 'first');
    const after = (await call(base, 'GET', `/api/notes/${n.docId}/versions`, { token: owner.token })).data.versions;
    assert.deepEqual(after.map((v) => [v.cause, v.size]), [['auto', 5], ['pre-revert', 6], ['auto', 6], ['auto', 5]]);
  });

  it('refuses a reader\'s revert and a stranger\'s list', async () => {
    const { base, owner, org, note } = await setup();
    const reader = await newAccount(srv.current);
    const stranger = await newAccount(srv.current);
    await join(srv.current, owner, reader);
    await call(base, 'POST', '/api/shares', { token: owner.token, body: { resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'view' } });
    const n = await note('r.md', 'text');
    const v = (await call(base, 'GET', `/api/notes/${n.docId}/versions`, { token: reader.token })).data.versions[0];
    assert.equal((await call(base, 'POST', `/api/notes/${n.docId}/versions/${v.id}/revert`, { token: reader.token })).status, 403);
    assert.equal((await call(base, 'GET', `/api/notes/${n.docId}/versions`, { token: stranger.token })).status, 403);
  });

  it('keeps the five latest checkpoints, with a label only when one is given', async () => {
    const { base, owner, vault, note } = await setup();
    await note('a.md', 'a');
    const make = (body) => call(base, 'POST', `/api/vaults/${vault.id}/checkpoints`, { token: owner.token, body });
    const first = (await make({ label: 'Before the big reorg' })).data;
    assert.equal(first.label, 'Before the big reorg');
    assert.equal(first.kind, 'manual');
    assert.equal(first.noteCount, 1);
    assert.equal(first.createdByName, 'Owner');
    assert.equal((await make({ label: '   ' })).data.label, null);
    for (let i = 0; i < 4; i++) await make({});
    const list = (await call(base, 'GET', `/api/vaults/${vault.id}/checkpoints`, { token: owner.token })).data.checkpoints;
    assert.equal(list.length, 5);
    assert.ok(!list.some((c) => c.id === first.id));
    assert.equal((await call(base, 'DELETE', `/api/vaults/${vault.id}/checkpoints/${list[0].id}`, { token: owner.token })).status, 200);
    assert.equal((await call(base, 'DELETE', `/api/vaults/${vault.id}/checkpoints/${list[0].id}`, { token: owner.token })).status, 404);
  });

  it('reverts the vault: changed, restored and removed notes, skipping what the member may not touch', async () => {
    const { base, owner, org, vault, note } = await setup();
    const admin = await newAccount(srv.current, 'Admin');
    await join(srv.current, owner, admin);
    await call(base, 'PATCH', `/api/orgs/${org.id}/members/${admin.user.id}`, { token: owner.token, body: { role: 'admin' } });
    const changed = await note('changed.md', 'before');
    const deleted = await note('deleted.md', 'keep me');
    const locked = await note('locked.md', 'locked before');
    const cp = (await call(base, 'POST', `/api/vaults/${vault.id}/checkpoints`, { token: owner.token, body: {} })).data;

    await srv.current.state.setNoteText(changed.docId, 'after');
    await srv.current.state.setNoteText(locked.docId, 'locked after');
    await call(base, 'DELETE', `/api/notes/${deleted.docId}`, { token: owner.token });
    const created = await note('created.md', 'new');
    await call(base, 'POST', '/api/shares', { token: owner.token, body: { resourceType: 'file', resourceId: locked.docId, principalType: 'org', permission: 'locked' } });

    const r = await call(base, 'POST', `/api/vaults/${vault.id}/checkpoints/${cp.id}/revert`, { token: admin.token });
    assert.equal(r.status, 200);
    assert.deepEqual(r.data, { docsChanged: 1, docsRestored: 1, docsDeleted: 1, docsSkipped: [locked.docId], foldersSkipped: [] });
    assert.equal(srv.current.state.noteText(changed.docId), 'before');
    assert.equal(srv.current.state.noteText(deleted.docId), 'keep me');
    assert.equal(srv.current.state.noteText(locked.docId), 'locked after');
    const notes = (await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: owner.token })).data;
    assert.deepEqual(notes.notes.map((n) => n.relPath).sort(), ['changed.md', 'deleted.md', 'locked.md']);
    assert.ok(notes.tombstones.includes(created.docId));
    assert.ok(!notes.tombstones.includes(deleted.docId));
    // The state before the revert was kept as a checkpoint of its own.
    const list = (await call(base, 'GET', `/api/vaults/${vault.id}/checkpoints`, { token: owner.token })).data.checkpoints;
    assert.equal(list[0].noteCount, 3);
    assert.notEqual(list[0].id, cp.id);
  });

  it('lets only managers create, delete and revert checkpoints', async () => {
    const { base, owner, vault } = await setup();
    const member = await newAccount(srv.current);
    await join(srv.current, owner, member);
    const cp = (await call(base, 'POST', `/api/vaults/${vault.id}/checkpoints`, { token: owner.token, body: {} })).data;
    assert.equal((await call(base, 'GET', `/api/vaults/${vault.id}/checkpoints`, { token: member.token })).status, 200);
    assert.equal((await call(base, 'POST', `/api/vaults/${vault.id}/checkpoints`, { token: member.token, body: {} })).status, 403);
    assert.equal((await call(base, 'DELETE', `/api/vaults/${vault.id}/checkpoints/${cp.id}`, { token: member.token })).status, 403);
    assert.equal((await call(base, 'POST', `/api/vaults/${vault.id}/checkpoints/${cp.id}/revert`, { token: member.token })).status, 403);
  });
});
