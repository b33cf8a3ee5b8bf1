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

  // fetch sends each character of a header value as one byte, so a raw
  // header here stands for a client that sends Latin-1, and the UTF-8 bytes
  // spelt one character per byte for one that sends the name's UTF-8.
  const asBytes = (text) => Buffer.from(text, 'utf8').toString('latin1');
  const ext = (text) => `UTF-8''${encodeURIComponent(text)}`;
  const pct = (text, name = text) => ({ 'x-rel-path': ext(`attachments/${text}`), 'x-file-name': ext(name) });
  it('takes names as RFC 8187 extended values, and an older client\'s raw Latin-1 or UTF-8 names as they were meant', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const { vault } = await newOrgWithVault(srv.current, owner);
    const cases = [
      ['percent-encoded Greek', pct('Ωmega ü.png'), 'attachments/Ωmega ü.png', 'Ωmega ü.png'],
      ['percent-encoded Japanese', pct('日本語 図.png'), 'attachments/日本語 図.png', '日本語 図.png'],
      ['percent-encoded Spanish in a folder', pct('sub/ñandú.pdf', 'ñandú.pdf'), 'attachments/sub/ñandú.pdf', 'ñandú.pdf'],
      ['an encoded "%" stays a "%"', pct('100%25.png'), 'attachments/100%25.png', '100%25.png'],
      ['the charset in any case', { 'x-rel-path': `utf-8''${encodeURIComponent('attachments/(1) ü.png')}` }, 'attachments/(1) ü.png', null],
      ['raw Latin-1', { 'x-rel-path': 'attachments/ñandú.pdf', 'x-file-name': 'ñandú.pdf' }, 'attachments/ñandú.pdf', 'ñandú.pdf'],
      ['raw UTF-8 bytes', { 'x-rel-path': asBytes('attachments/über.png'), 'x-file-name': asBytes('über.png') }, 'attachments/über.png', 'über.png'],
      ['raw ASCII with "%"', { 'x-rel-path': 'attachments/a%20b.png' }, 'attachments/a%20b.png', null],
    ];
    for (const [what, headers, relPath, fileName] of cases) {
      const r = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: Buffer.from(what), headers });
      assert.equal(r.status, 200, what);
      assert.equal(r.data.relPath, relPath, what);
      assert.equal(r.data.fileName, fileName, what);
    }
    const listed = (await call(base, 'GET', `/api/vaults/${vault.id}/blobs`, { token: owner.token })).data.blobs;
    assert.deepEqual(listed.map((b) => b.relPath), cases.map((c) => c[2]), 'the listing gives every name back as it was stored');
  });

  it('refuses a name that is not valid, too long or outside attachments/, and stores nothing', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const { vault } = await newOrgWithVault(srv.current, owner);
    const cases = [
      ['a cut-off escape', { 'x-rel-path': "UTF-8''attachments%2Fa%E6%97.png" }, 'invalid_path'],
      ['bytes that are not UTF-8', { 'x-rel-path': "UTF-8''attachments%2F%FF.png" }, 'invalid_path'],
      ['a NUL', { 'x-rel-path': "UTF-8''attachments%2Fa%00.png" }, 'invalid_path'],
      ['a climb out', { 'x-rel-path': ext('attachments/../../etc/x') }, 'invalid_path'],
      ['an absolute path', { 'x-rel-path': ext('/attachments/a.png') }, 'invalid_path'],
      ['a backslash', { 'x-rel-path': ext('attachments\\a.png') }, 'invalid_path'],
      ['the vault\'s own data', { 'x-rel-path': ext('attachments/.context/a.png') }, 'invalid_path'],
      ['a segment of 256 bytes', { 'x-rel-path': ext(`attachments/${'図'.repeat(85)}x`) }, 'invalid_path'],
      ['a file name with a folder', { 'x-rel-path': 'attachments/a.png', 'x-file-name': ext('x/a.png') }, 'invalid_file_name'],
      ['a file name not UTF-8', { 'x-rel-path': 'attachments/a.png', 'x-file-name': "UTF-8''%C3" }, 'invalid_file_name'],
    ];
    for (const [what, headers, code] of cases) {
      const r = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: new Uint8Array([1]), headers });
      assert.equal(r.status, 400, what);
      assert.equal(r.data.code, code, what);
    }
    const fits = await call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: new Uint8Array([2]), headers: { 'x-rel-path': ext(`attachments/${'図'.repeat(85)}`) } });
    assert.equal(fits.status, 200, 'a segment of 255 bytes fits');
    assert.equal([...srv.current.state.blobs.values()].filter((b) => b.vaultId === vault.id).length, 1);
  });

  it('keeps other content at a held path as that path\'s next version', async () => {
    const base = srv.current.url;
    const owner = await newAccount(srv.current);
    const { vault } = await newOrgWithVault(srv.current, owner);
    const up = (relPath, text) => call(base, 'POST', `/api/vaults/${vault.id}/blobs`, { token: owner.token, raw: Buffer.from(text), headers: { 'x-rel-path': relPath } });
    const first = (await up('attachments/x.png', 'one')).data;
    const second = (await up('attachments/x.png', 'two')).data;
    assert.equal(first.version, 1);
    assert.equal(second.version, 2);
    assert.equal((await up('attachments/x.png', 'two')).data.id, second.id, 'the same content again is the same version');
    assert.equal((await up('attachments/y.png', 'two')).data.id, second.id, 'content a path holds now, under a new path, is that record');
    const kept = (await up('attachments/x-copy.png', 'one')).data;
    assert.deepEqual([kept.relPath, kept.version], ['attachments/x-copy.png', 1], 'content only an old version holds is a file of its own');
    const third = (await up('attachments/x.png', 'one')).data;
    assert.equal(third.version, 3, 'going back to old content is a new version too');
    const listed = (await call(base, 'GET', `/api/vaults/${vault.id}/blobs`, { token: owner.token })).data.blobs;
    assert.deepEqual(listed.map((b) => [b.relPath, b.version]), [['attachments/x.png', 1], ['attachments/x.png', 2], ['attachments/x-copy.png', 1], ['attachments/x.png', 3]]);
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
