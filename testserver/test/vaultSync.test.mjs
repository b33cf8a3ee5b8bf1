import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import * as Y from 'yjs';
import { call, join, newAccount, newOrgWithVault, useServer } from './helpers.mjs';
import { applyFrames, manifestEntry, openFeed, openNote, sleep, textOf, until, vaultToken, voiceFrame, wsUrl } from './socketClients.mjs';
import { HIGH_WATER_BYTES } from '../src/sockets/pacedSend.mjs';

const share = (base, owner, body) => call(base, 'POST', '/api/shares', { token: owner.token, body });

// An owner with a vault, a second member, and seeding helpers on the server's memory.
async function team(srv) {
  const server = srv.current;
  const base = server.url;
  const owner = await newAccount(server, 'Owner');
  const member = await newAccount(server, 'Member');
  const { org, vault } = await newOrgWithVault(server, owner);
  await join(server, owner, member);
  const record = server.state.vaults.get(vault.id);
  const addNote = async (relPath, text = '') => {
    const note = server.state.createNote(record, { relPath }, owner.user.id);
    if (text) await server.state.setNoteText(note.id, text);
    return note.id;
  };
  const feed = async (account, options) => openFeed(base, await vaultToken(base, account, vault.id), options);
  return { server, base, owner, member, org, vault, record, addNote, feed };
}

const framesOf = (feed, docId) => feed.docs().filter((f) => f.docId === docId);

describe('vault-sync backfill and "ready"', () => {
  const srv = useServer({ storeDebounceMs: 20 });

  it('sends a document only when the manifest lacks it or falls behind, and the frame brings the client up to date', async () => {
    const t = await team(srv);
    // Deletes the first character over /sync: a change that leaves the state vector as it was.
    const deleteFirstChar = async (docId) => {
      const mint = await call(t.base, 'POST', '/api/sync-token', { token: t.owner.token, body: { docId } });
      const s = openNote(t.base, { vaultId: t.vault.id, docId, token: mint.data.token });
      try {
        await s.synced;
        s.doc.getText('content').delete(0, 1);
        assert.ok(await until(() => t.server.state.noteText(docId) === 'ello'));
      } finally {
        s.close();
      }
    };
    const rows = [
      { name: 'absent from the manifest', entry: () => undefined, frames: 1 },
      { name: 'current', entry: (doc) => manifestEntry(doc), frames: 0 },
      { name: 'behind the server', change: (id) => t.server.state.setNoteText(id, 'hello world'), entry: (doc) => manifestEntry(doc), frames: 1, smaller: true },
      { name: 'behind by a deletion only', change: deleteFirstChar, entry: (doc) => manifestEntry(doc), frames: 1, smaller: true },
      { name: 'not Base64', entry: () => '!!not base64!!', frames: 1 },
      { name: 'a cut-off vector', entry: () => Buffer.from([2, 5]).toString('base64'), frames: 1 },
      { name: 'not a string', entry: () => 42, frames: 1 },
    ];
    for (const row of rows) {
      const docId = await t.addNote(`${row.name}.md`, 'hello');
      const first = await t.feed(t.owner);
      await first.ready;
      first.close();
      const client = applyFrames(framesOf(first, docId)).get(docId);
      const fullSize = Y.encodeStateAsUpdate(client).length;
      if (row.change) await row.change(docId);
      const entry = row.entry(client);
      const again = await t.feed(t.owner, { manifest: entry === undefined ? {} : { [docId]: entry } });
      await again.ready;
      again.close();
      const frames = framesOf(again, docId);
      assert.equal(frames.length, row.frames, row.name);
      applyFrames(frames, new Map([[docId, client]]));
      assert.equal(textOf(client), t.server.state.noteText(docId), row.name);
      if (row.smaller) assert.ok(frames[0].update.length < Y.encodeStateAsUpdate(client).length, `${row.name}: only the difference`);
      else if (row.frames) assert.ok(frames[0].update.length >= fullSize, `${row.name}: the whole document`);
    }
  });

  it('sends the priority documents first, skips what the member may not read, and lists the empty ones in "ready"', async () => {
    const t = await team(srv);
    await share(t.base, t.owner, { resourceType: 'vault', resourceId: t.org.id, principalType: 'org', permission: 'view' });
    const [a, b, c, d, e] = [await t.addNote('a.md', 'A'), await t.addNote('b.md', 'B'), await t.addNote('c.md'), await t.addNote('d.md', 'D'), await t.addNote('e.md')];
    const hidden = await t.addNote('hidden.md');
    await share(t.base, t.owner, { resourceType: 'file', resourceId: hidden, principalType: 'org', permission: 'denied' });
    const feed = await t.feed(t.member, { priority: [d, b, 'no-such-doc', d, hidden, 7] });
    const ready = await feed.ready;
    feed.close();
    assert.deepEqual(feed.docs().map((f) => f.docId), [d, b, a, c, e]);
    assert.deepEqual(ready, { t: 'ready', empty: [c, e] });
    // A note the member may not read is neither sent nor listed; the owner reaches every other one.
    const own = await t.feed(t.owner);
    const ownReady = await own.ready;
    own.close();
    assert.deepEqual(own.docs().map((f) => f.docId), [a, b, c, d, e]);
    assert.deepEqual(ownReady.empty, [c, e]);
    assert.equal(feed.received.at(-1).msg.t, 'ready', '"ready" comes after the last document');
  });

  it('cuts the empty list at 500 and says so', async () => {
    const t = await team(srv);
    for (let i = 0; i < 503; i++) await t.addNote(`empty-${i}.md`);
    const feed = await t.feed(t.owner);
    const ready = await feed.ready;
    feed.close();
    assert.equal(ready.empty.length, 500);
    assert.equal(ready.emptyTruncated, true);
    assert.equal(feed.docs().length, 503);
  });

  it('never frames an identifier of 256 bytes or more', async () => {
    const t = await team(srv);
    const long = 'é'.repeat(128); // 128 characters, 256 bytes
    const created = await call(t.base, 'POST', '/api/notes', { token: t.owner.token, body: { vaultId: t.vault.id, relPath: 'long.md', title: 'long', docId: long } });
    assert.equal(created.status, 400);
    assert.equal(created.data.code, 'invalid_doc_id');
    // A record that got in some other way is left out of the feed.
    const ok = await t.addNote('ok.md');
    t.server.state.notes.set(long, { ...t.server.state.notes.get(ok), id: long, docId: long, relPath: 'long.md' });
    const feed = await t.feed(t.owner);
    const ready = await feed.ready;
    feed.close();
    assert.deepEqual(feed.docs().map((f) => f.docId), [ok]);
    assert.deepEqual(ready.empty, [ok]);
    t.server.state.notes.delete(long);
  });

  it('holds the backfill back while the client does not read, and finishes when it does', async () => {
    const t = await team(srv);
    const big = 'x'.repeat(1024 * 1024);
    for (let i = 0; i < 24; i++) await t.addNote(`big-${i}.md`, big);
    const feed = await t.feed(t.owner);
    feed.ws.pause();
    await sleep(400);
    const conn = [...t.server.state.vaultSockets].find((c) => c.vaultId === t.vault.id);
    assert.ok(conn.ws.bufferedAmount <= HIGH_WATER_BYTES + big.length + 1024, `buffered ${conn.ws.bufferedAmount} bytes`);
    feed.ws.resume();
    await feed.ready;
    feed.close();
    assert.equal(feed.docs().length, 24);
  });
});
