import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';
import { openNote, until, wsUrl } from './socketClients.mjs';

describe('live sync tokens and /sync', () => {
  const srv = useServer({ storeDebounceMs: 20 });

  async function setup() {
    const base = srv.current.url;
    const owner = await newAccount(srv.current, 'Owner');
    const reader = await newAccount(srv.current, 'Reader');
    const { org, vault } = await newOrgWithVault(srv.current, owner);
    await join(srv.current, owner, reader);
    // The team may read everything, not edit.
    await call(base, 'POST', '/api/shares', { token: owner.token, body: { resourceType: 'vault', resourceId: org.id, principalType: 'org', permission: 'view' } });
    const note = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'n.md', title: 'n', folderId: null } });
    return { base, owner, reader, org, vault, docId: note.data.docId };
  }

  const mint = async (base, account, docId) => call(base, 'POST', '/api/sync-token', { token: account.token, body: { docId } });

  it('mints a JSON Web Token with an expiry, read-only for readers, and refuses strangers with 403', async () => {
    const { base, owner, reader, docId, vault } = await setup();
    const stranger = await newAccount(srv.current);
    const w = await mint(base, owner, docId);
    assert.equal(w.data.readOnly, false);
    const parts = w.data.token.split('.');
    assert.equal(parts.length, 3);
    const claims = JSON.parse(Buffer.from(parts[1], 'base64url').toString());
    assert.ok(claims.exp > Date.now() / 1000 + 3000);
    assert.equal((await mint(base, reader, docId)).data.readOnly, true);
    assert.equal((await mint(base, stranger, docId)).status, 403);
    assert.equal((await mint(base, owner, 'no-such-doc')).status, 404);
    const vt = await call(base, 'POST', '/api/vault-sync-token', { token: owner.token, body: { vaultId: vault.id } });
    assert.equal(vt.status, 200);
    assert.equal((await call(base, 'POST', '/api/vault-sync-token', { token: stranger.token, body: { vaultId: vault.id } })).status, 403);
  });

  it('carries edits between two editors and keeps the text on the server', async () => {
    const { base, owner, vault, docId } = await setup();
    const a = openNote(base, { vaultId: vault.id, docId, token: (await mint(base, owner, docId)).data.token });
    const b = openNote(base, { vaultId: vault.id, docId, token: (await mint(base, owner, docId)).data.token });
    try {
      assert.equal((await a.outcome).ok, true);
      await Promise.all([a.synced, b.synced]);
      a.doc.getText('content').insert(0, 'hello from a');
      assert.ok(await until(() => b.text() === 'hello from a'));
      assert.ok(await until(() => srv.current.state.noteText(docId) === 'hello from a'));
      const notes = await call(base, 'GET', `/api/notes?vaultId=${vault.id}`, { token: owner.token });
      assert.equal(notes.data.notes[0].lastEditedBy, owner.user.id);
      assert.equal(notes.data.notes[0].lastEditedByName, 'Owner');
    } finally {
      a.close();
      b.close();
    }
  });

  it('refuses the writes of a read-only token but sends it the document', async () => {
    const { base, owner, reader, vault, docId } = await setup();
    await srv.current.state.setNoteText(docId, 'original');
    const r = openNote(base, { vaultId: vault.id, docId, token: (await mint(base, reader, docId)).data.token });
    try {
      assert.deepEqual(await r.outcome, { ok: true, scope: 'readonly' });
      await r.synced;
      assert.ok(await until(() => r.text() === 'original'));
      r.doc.getText('content').insert(0, 'vandal ');
      await new Promise((res) => setTimeout(res, 200));
      assert.equal(srv.current.state.noteText(docId), 'original');
    } finally {
      r.close();
    }
    // The owner's writes still go through.
    const w = openNote(base, { vaultId: vault.id, docId, token: (await mint(base, owner, docId)).data.token });
    try {
      await w.synced;
      w.doc.getText('content').insert(0, 'edited ');
      assert.ok(await until(() => srv.current.state.noteText(docId) === 'edited original'));
    } finally {
      w.close();
    }
  });

  it('refuses a token for another document, an expired or forged one, and none', async () => {
    const { base, owner, vault, docId } = await setup();
    const other = await call(base, 'POST', '/api/notes', { token: owner.token, body: { vaultId: vault.id, relPath: 'o.md', title: 'o', folderId: null } });
    const good = (await mint(base, owner, docId)).data.token;
    const [h, p] = good.split('.');
    const expiredClaims = { ...JSON.parse(Buffer.from(p, 'base64url').toString()), exp: 1 };
    const cases = {
      otherDoc: (await mint(base, owner, other.data.docId)).data.token,
      forged: `${h}.${Buffer.from(JSON.stringify(expiredClaims)).toString('base64url')}.${good.split('.')[2]}`,
      garbage: 'not-a-token',
      empty: '',
    };
    for (const [name, token] of Object.entries(cases)) {
      const s = openNote(base, { vaultId: vault.id, docId, token });
      try {
        assert.equal((await s.outcome).ok, false, name);
      } finally {
        s.close();
      }
    }
  });

  it('refuses an empty token (a client whose token request failed) without logging it as an invalid token', async () => {
    const { base, vault, docId } = await setup();
    const logged = [];
    const error = console.error;
    console.error = (...args) => void logged.push(args.join(' '));
    try {
      for (const token of ['', 'not-a-token']) {
        const s = openNote(base, { vaultId: vault.id, docId, token });
        try {
          assert.equal((await s.outcome).ok, false);
        } finally {
          s.close();
        }
      }
    } finally {
      console.error = error;
    }
    assert.deepEqual(logged.filter((l) => l.startsWith('[onAuthenticate]')), ['[onAuthenticate] invalid token']);
  });

  it('refuses a token whose holder lost access after it was minted', async () => {
    const { base, owner, reader, org, vault, docId } = await setup();
    const token = (await mint(base, reader, docId)).data.token;
    await call(base, 'DELETE', `/api/orgs/${org.id}/members/${reader.user.id}`, { token: owner.token });
    const s = openNote(base, { vaultId: vault.id, docId, token });
    try {
      assert.equal((await s.outcome).ok, false);
    } finally {
      s.close();
    }
  });

  it('closes the open documents of a member who is removed, and refuses them again', async () => {
    const { base, owner, reader, org, vault, docId } = await setup();
    const s = openNote(base, { vaultId: vault.id, docId, token: (await mint(base, reader, docId)).data.token });
    const failures = [];
    s.provider.on('authenticationFailed', () => failures.push(1));
    try {
      await s.synced;
      await call(base, 'DELETE', `/api/orgs/${org.id}/members/${reader.user.id}`, { token: owner.token });
      assert.ok(await until(() => failures.length > 0, 5000), 'the reconnect with the old token is refused');
    } finally {
      s.close();
    }
  });

  it('accepts a vault-sync hello with its token and answers "ready"', async () => {
    const { base, owner, vault } = await setup();
    const token = (await call(base, 'POST', '/api/vault-sync-token', { token: owner.token, body: { vaultId: vault.id } })).data.token;
    const answer = async (hello) => {
      const ws = new WebSocket(wsUrl(base, '/vault-sync'));
      await new Promise((res, rej) => { ws.once('open', res); ws.once('error', rej); });
      ws.send(JSON.stringify(hello));
      // Document frames of the backfill come first; the answer is the first text message.
      const msg = await new Promise((res) => ws.on('message', (d, isBinary) => { if (!isBinary) res(JSON.parse(d.toString())); }));
      ws.close();
      return msg;
    };
    assert.equal((await answer({ t: 'hello', token, manifest: {}, priority: [], origin: 'c-1', caps: ['voice'] })).t, 'ready');
    assert.equal((await answer({ t: 'hello', token: 'bad', manifest: {}, priority: [], origin: 'c-1', caps: ['voice'] })).t, 'err');

    // A vault revert tells the connected clients to pull the registry again.
    const ws = new WebSocket(wsUrl(base, '/vault-sync'));
    await new Promise((res) => ws.once('open', res));
    const messages = [];
    ws.on('message', (d, isBinary) => { if (!isBinary) messages.push(JSON.parse(d.toString()).t); });
    ws.send(JSON.stringify({ t: 'hello', token, manifest: {}, priority: [], origin: 'c-2', caps: ['voice'] }));
    assert.ok(await until(() => messages.includes('ready')));
    const cp = await call(base, 'POST', `/api/vaults/${vault.id}/checkpoints`, { token: owner.token, body: {} });
    await call(base, 'POST', `/api/vaults/${vault.id}/checkpoints/${cp.data.id}/revert`, { token: owner.token });
    assert.ok(await until(() => messages.includes('registry')));
    ws.close();
  });
});
