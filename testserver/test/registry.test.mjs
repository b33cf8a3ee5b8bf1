import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';

describe('server vaults and the folder and note registry', () => {
  const srv = useServer();

  async function setup() {
    const owner = await newAccount(srv.current);
    const { org, vault } = await newOrgWithVault(srv.current, owner);
    return { owner, org, vault, base: srv.current.url };
  }

  it('lists only the vaults of the caller\'s organisations and freezes the root for managers only', async () => {
    const { owner, org, vault, base } = await setup();
    const other = await newAccount(srv.current);
    assert.deepEqual((await call(base, 'GET', '/api/vaults', { token: owner.token })).data.vaults.map((v) => v.id), [vault.id]);
    assert.equal(vault.organizationId, org.id);
    assert.deepEqual((await call(base, 'GET', '/api/vaults', { token: other.token })).data.vaults, []);
    assert.equal((await call(base, 'POST', '/api/vaults', { token: other.token, body: { name: 'x', organizationId: org.id } })).status, 403);

    await join(srv.current, owner, other);
    assert.equal((await call(base, 'PATCH', `/api/vaults/${vault.id}`, { token: other.token, body: { rootFrozen: true } })).status, 403);
    const frozen = await call(base, 'PATCH', `/api/vaults/${vault.id}`, { token: owner.token, body: { rootFrozen: true } });
    assert.equal(frozen.data.rootFrozen, true);
    const atRoot = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'top.md', title: 'top', folderId: null } });
    assert.equal(atRoot.status, 403);
    assert.equal(atRoot.data.code, 'root_frozen');
    const folderAtRoot = await call(base, 'POST', '/api/folders', { token: owner.token, body: { vaultId: vault.id, name: 'a', path: 'a', parentId: null } });
    assert.equal(folderAtRoot.data.code, 'root_frozen');
  });

  it('registers folders and notes, keeps a given docId and refuses a taken one with 409', async () => {
    const { owner, vault, base } = await setup();
    const folder = await call(base, 'POST', '/api/folders', { token: owner.token, body: { vaultId: vault.id, name: 'Projects', path: 'Projects', parentId: null } });
    assert.equal(folder.status, 200);
    const sub = await call(base, 'POST', '/api/folders', { token: owner.token, body: { vaultId: vault.id, name: 'Q1', path: 'Projects/Q1', parentId: folder.data.id } });
    assert.equal(sub.data.parentId, folder.data.id);
    const docId = '5f0c7a8e-8a4f-4a53-9d43-6a2c7e1f9b10';
    const note = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'Projects/Q1/plan.md', title: 'Plan', folderId: sub.data.id, docId } });
    assert.equal(note.status, 200);
    assert.equal(note.data.docId, docId);
    const taken = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'Projects/other.md', title: 'o', folderId: folder.data.id, docId } });
    assert.equal(taken.status, 409);
    assert.equal(taken.data.code, 'doc_id_conflict');
    const fresh = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'Projects/other.md', title: 'o', folderId: folder.data.id } });
    assert.match(fresh.data.docId, /^[0-9a-f-]{36}$/);

    const folders = await call(base, 'GET', `/api/folders?vaultId=${vault.id}`, { token: owner.token });
    assert.deepEqual(folders.data.folders.map((f) => f.path).sort(), ['Projects', 'Projects/Q1']);
    assert.deepEqual(folders.data.tombstones, []);
    const notes = await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: owner.token });
    assert.deepEqual(notes.data.notes.map((n) => n.relPath).sort(), ['Projects/Q1/plan.md', 'Projects/other.md']);
    const tree = await call(base, 'GET', `/api/vaults/${vault.id}/access-tree`, { token: owner.token });
    assert.deepEqual(tree.data.notes.find((n) => n.id === docId), { id: docId, relPath: 'Projects/Q1/plan.md' });
  });

  it('refuses unsafe paths and parents that do not fit the path', async () => {
    const { owner, vault, base } = await setup();
    const f = await call(base, 'POST', '/api/folders', { token: owner.token, body: { vaultId: vault.id, name: 'a', path: 'a', parentId: null } });
    for (const relPath of ['../x.md', '/abs.md', 'a//b.md', 'a/./b.md', 'a\\b.md', '', 'x'.repeat(1025)]) {
      const r = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath, title: 't', folderId: null } });
      assert.equal(r.status, 400, JSON.stringify(relPath.slice(0, 20)));
    }
    const wrongParent = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'b/n.md', title: 't', folderId: f.data.id } });
    assert.equal(wrongParent.status, 400);
  });

  it('moves a folder with everything inside it and renames and colours notes', async () => {
    const { owner, vault, base } = await setup();
    const a = await call(base, 'POST', '/api/folders', { token: owner.token, body: { vaultId: vault.id, name: 'a', path: 'a', parentId: null } });
    const note = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'a/n.md', title: 'n', folderId: a.data.id } });
    const moved = await call(base, 'PATCH', `/api/folders/${a.data.id}`, { token: owner.token, body: { name: 'b', path: 'b', parentId: null } });
    assert.equal(moved.data.path, 'b');
    const notes = await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: owner.token });
    assert.equal(notes.data.notes[0].relPath, 'b/n.md');
    assert.equal((await call(base, 'PATCH', `/api/notes/${note.data.docId}`, { token: owner.token, body: { color: '#ff8800' } })).data.color, '#ff8800');
    assert.equal((await call(base, 'PATCH', `/api/folders/${a.data.id}`, { token: owner.token, body: { color: 'url(x)' } })).status, 400);
    const renamed = await call(base, 'PATCH', `/api/notes/${note.data.docId}`, { token: owner.token, body: { relPath: 'b/m.md', folderId: a.data.id } });
    assert.equal(renamed.data.relPath, 'b/m.md');
  });

  it('leaves tombstones for deleted notes and folders, and answers 404 for a second delete', async () => {
    const { owner, vault, base } = await setup();
    const a = await call(base, 'POST', '/api/folders', { token: owner.token, body: { vaultId: vault.id, name: 'a', path: 'a', parentId: null } });
    const inner = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'a/in.md', title: 'in', folderId: a.data.id } });
    const top = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'top.md', title: 'top', folderId: null } });
    assert.equal((await call(base, 'DELETE', `/api/notes/${top.data.docId}`, { token: owner.token })).status, 200);
    assert.equal((await call(base, 'DELETE', `/api/notes/${top.data.docId}`, { token: owner.token })).status, 404);
    assert.equal((await call(base, 'DELETE', `/api/folders/${a.data.id}`, { token: owner.token })).status, 200);
    assert.equal((await call(base, 'DELETE', `/api/folders/${a.data.id}`, { token: owner.token })).status, 404);
    const notes = await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: owner.token });
    assert.deepEqual(notes.data.notes, []);
    assert.deepEqual(notes.data.tombstones.sort(), [inner.data.docId, top.data.docId].sort());
    const folders = await call(base, 'GET', `/api/folders?vaultId=${vault.id}`, { token: owner.token });
    assert.deepEqual(folders.data.tombstones, [a.data.id]);
    // A deleted document id is never handed out again.
    const reuse = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'again.md', title: 'x', folderId: null, docId: top.data.docId } });
    assert.equal(reuse.status, 409);
  });

  it('takes document ids with "/" and blanks, sent encoded in paths', async () => {
    const { owner, vault, base } = await setup();
    const docId = 'odd/id with space';
    assert.equal((await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'odd.md', title: 'odd', folderId: null, docId } })).status, 200);
    const enc = encodeURIComponent(docId);
    assert.equal((await call(base, 'PATCH', `/api/notes/${enc}`, { token: owner.token, body: { color: 'red' } })).data.color, 'red');
    assert.deepEqual((await call(base, 'GET', `/api/notes/${enc}/versions`, { token: owner.token })).data, { versions: [] });
    assert.equal((await call(base, 'DELETE', `/api/notes/${enc}`, { token: owner.token })).status, 200);
  });

  it('answers 404 for unknown vaults and 403 to strangers', async () => {
    const { vault, base } = await setup();
    const stranger = await newAccount(srv.current);
    assert.equal((await call(base, 'GET', '/api/notes?vaultId=nope', { token: stranger.token })).status, 404);
    assert.equal((await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: stranger.token })).status, 403);
    assert.equal((await call(base, 'GET', `/api/folders?vaultId=${vault.id}`, { token: stranger.token })).status, 403);
  });
});
