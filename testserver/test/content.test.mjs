import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';

describe('attachment blobs', () => {
  const srv = useServer();

  it('stores raw bytes by content, reports their hash and serves them back', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const stranger = await newAccount(srv.current);
    const { vault } = await newOrgWithVault(srv.current, owner);
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 255]);
    const up = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, {
      token: owner.token, raw: bytes, headers: { 'Content-Type': 'image/png', 'x-rel-path': 'attachments/abc.png', 'x-file-name': 'abc.png' },
    });
    assert.equal(up.status, 200);
    assert.equal(up.data.sha256, createHash('sha256').update(bytes).digest('hex'));
    assert.equal(up.data.size, 8);
    assert.equal(up.data.mime, 'image/png');
    const plain = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: new Uint8Array([1]), headers: { 'x-rel-path': 'attachments/sub/x.bin' } });
    assert.equal(plain.data.mime, 'application/octet-stream');
    assert.equal(plain.data.fileName, null);
    const again = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: bytes, headers: { 'x-rel-path': 'attachments/copy.png' } });
    assert.equal(again.data.id, up.data.id, 'the same content is one blob');

    const list = (await call(base, 'GET', `/api/vaults/${vault.id}/blobs`, { token: owner.token })).data.blobs;
    assert.deepEqual(list.map((b) => b.relPath).sort(), ['attachments/abc.png', 'attachments/sub/x.bin']);
    const res = await fetch(`${base}/api/blobs/${up.data.id}`, { headers: { Authorization: `Bearer ${owner.token}` } });
    assert.equal(res.headers.get('content-type'), 'image/png');
    assert.deepEqual(new Uint8Array(await res.arrayBuffer()), bytes);
    assert.equal((await fetch(`${base}/api/blobs/${up.data.id}`, { headers: { Authorization: `Bearer ${stranger.token}` } })).status, 403);
    assert.equal((await fetch(`${base}/api/blobs/nope`, { headers: { Authorization: `Bearer ${owner.token}` } })).status, 404);
  });

  it('refuses paths outside attachments/ and bodies over the limit', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const { vault } = await newOrgWithVault(srv.current, owner);
    for (const relPath of [undefined, 'notes/a.png', 'attachments/../x', 'attachments']) {
      const headers = relPath === undefined ? {} : { 'x-rel-path': relPath };
      const r = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: new Uint8Array([1]), headers });
      assert.equal(r.status, 400, String(relPath));
      assert.equal(typeof r.data.message, 'string');
    }
    const big = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: new Uint8Array(25 * 1024 * 1024 + 1), headers: { 'x-rel-path': 'attachments/big.bin' } });
    assert.equal(big.status, 413);
  });
});

describe('public links', () => {
  const srv = useServer();

  it('publishes a note at a URL anyone can read, once, until it is disabled', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const { vault } = await newOrgWithVault(srv.current, owner);
    const n = (await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'pub.md', title: 'pub', folderId: null } })).data;
    await srv.current.state.setNoteText(n.docId, '# Hello');
    assert.deepEqual((await call(base, 'GET', `/api/notes/${n.docId}/public-link`, { token: owner.token })).data, { link: null });
    const made = await call(base, 'POST', `/api/notes/${n.docId}/public-link`, { token: owner.token });
    assert.ok(made.data.url.startsWith(`${base}/p/`));
    assert.equal((await call(base, 'POST', `/api/notes/${n.docId}/public-link`, { token: owner.token })).data.url, made.data.url);
    assert.equal((await call(base, 'GET', `/api/notes/${n.docId}/public-link`, { token: owner.token })).data.link.url, made.data.url);
    const page = await fetch(made.data.url);
    assert.equal(page.status, 200);
    assert.equal(await page.text(), '# Hello');
    assert.equal((await call(base, 'DELETE', `/api/notes/${n.docId}/public-link`, { token: owner.token })).status, 200);
    assert.equal((await fetch(made.data.url)).status, 404);
  });

  it('refuses to publish a private note or one the caller may not edit', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const reader = await newAccount(srv.current);
    const { org, vault } = await newOrgWithVault(srv.current, owner);
    await join(srv.current, owner, reader);
    await call(base, 'POST', '/api/shares', { token: owner.token, body: { resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'view' } });
    const n = (await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'p.md', title: 'p', folderId: null } })).data;
    assert.equal((await call(base, 'POST', `/api/notes/${n.docId}/public-link`, { token: reader.token })).status, 403);
    await call(base, 'POST', '/api/shares', { token: owner.token, body: { resourceType: 'file', resourceId: n.docId, principalId: owner.user.id, permission: 'edit' } });
    await call(base, 'POST', '/api/shares', { token: owner.token, body: { resourceType: 'file', resourceId: n.docId, principalType: 'org', permission: 'denied' } });
    const priv = await call(base, 'POST', `/api/notes/${n.docId}/public-link`, { token: owner.token });
    assert.equal(priv.status, 403);
    assert.equal(priv.data.code, 'note_private');
  });
});
