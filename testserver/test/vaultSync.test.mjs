import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';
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
    const ids = [];
    // More than the socket buffers on both ends can hold, so the server must wait.
    for (let i = 0; i < 48; i++) ids.push(await t.addNote(`big-${i}.md`, big));
    const feed = await t.feed(t.owner);
    feed.ws.pause();
    await sleep(400);
    const conn = [...t.server.state.vaultSockets].find((c) => c.vaultId === t.vault.id);
    assert.ok(conn.ws.bufferedAmount <= HIGH_WATER_BYTES + big.length + 1024, `buffered ${conn.ws.bufferedAmount} bytes`);
    // A note deleted while the backfill waits is dropped and not sent after all.
    const last = ids.at(-1);
    assert.equal((await call(t.base, 'DELETE', `/api/notes/${last}`, { token: t.owner.token })).status, 200);
    feed.ws.resume();
    await feed.ready;
    feed.close();
    assert.deepEqual(feed.docs().map((f) => f.docId), ids.slice(0, -1));
    assert.deepEqual(feed.texts('drop'), [{ t: 'drop', docId: last }]);
  });
});

describe('vault-sync live relay, announcements, presence and voice', () => {
  const srv = useServer({ storeDebounceMs: 20 });

  // Both members connected and past "ready"; the member reads only what is shared.
  async function connected() {
    const t = await team(srv);
    const note = await t.addNote('n.md', 'start');
    const owner = await t.feed(t.owner);
    const member = await t.feed(t.member);
    await Promise.all([owner.ready, member.ready]);
    return { ...t, note, ownerFeed: owner, memberFeed: member, close: () => { owner.close(); member.close(); } };
  }

  it('relays every change of a note to the members who may read it and to no one else', async () => {
    const c = await connected();
    try {
      const mine = applyFrames(framesOf(c.ownerFeed, c.note));
      assert.equal(framesOf(c.memberFeed, c.note).length, 0, 'a private note is not backfilled to the member');
      const before = c.ownerFeed.docs().length;
      await c.server.state.setNoteText(c.note, 'changed on the server');
      assert.ok(await until(() => c.ownerFeed.docs().length > before));
      applyFrames(framesOf(c.ownerFeed, c.note).slice(1), mine);
      assert.equal(textOf(mine.get(c.note)), 'changed on the server');
      // An announcement after the change proves the member's socket had its chance.
      await call(c.base, 'POST', '/api/notes', { token: c.owner.token, body: { vaultId: c.vault.id, relPath: 'later.md' } });
      assert.ok(await until(() => c.memberFeed.texts('registry').length > 0));
      assert.equal(framesOf(c.memberFeed, c.note).length, 0);

      // Once shared, the member's feed carries the edits of an editor on /sync.
      await share(c.base, c.owner, { resourceType: 'file', resourceId: c.note, principalType: 'user', principalId: c.member.user.id, permission: 'view' });
      const mint = await call(c.base, 'POST', '/api/sync-token', { token: c.owner.token, body: { docId: c.note } });
      const editor = openNote(c.base, { vaultId: c.vault.id, docId: c.note, token: mint.data.token });
      try {
        await editor.synced;
        editor.doc.getText('content').insert(0, '> ');
        assert.ok(await until(() => framesOf(c.memberFeed, c.note).length > 0));
      } finally {
        editor.close();
      }
    } finally {
      c.close();
    }
  });

  it('announces registry writes, access changes, lost notes and new members', async () => {
    const c = await connected();
    try {
      await share(c.base, c.owner, { resourceType: 'vault', resourceId: c.org.id, principalType: 'org', permission: 'view' });
      assert.ok(await until(() => c.memberFeed.texts('reauth').length === 1 && c.ownerFeed.texts('reauth').length === 1));
      const folder = await call(c.base, 'POST', '/api/folders', { token: c.owner.token, body: { vaultId: c.vault.id, name: 'secret', path: 'secret', parentId: null } });
      await share(c.base, c.owner, { resourceType: 'folder', resourceId: folder.data.id, principalType: 'user', principalId: c.member.user.id, permission: 'denied' });
      const kept = await t2note(c, 'kept.md');
      const moved = await t2note(c, 'moved.md');
      const denied = await t2note(c, 'denied.md');
      const deleted = await t2note(c, 'deleted.md');
      const registryBefore = c.memberFeed.texts('registry').length;
      const gone = await call(c.base, 'POST', '/api/folders', { token: c.owner.token, body: { vaultId: c.vault.id, name: 'gone', path: 'gone', parentId: null } });
      assert.ok(await until(() => c.memberFeed.texts('registry').length === registryBefore + 1), 'a folder creation is announced');
      const inGone = await t2note(c, 'gone/inside.md');
      const drops = () => c.memberFeed.texts('drop').map((m) => m.docId);
      // Each way of losing a note, one after the other.
      const writes = [
        { lost: moved, write: () => call(c.base, 'PATCH', `/api/notes/${moved}`, { token: c.owner.token, body: { relPath: 'secret/moved.md', folderId: folder.data.id } }) },
        { lost: denied, write: () => share(c.base, c.owner, { resourceType: 'file', resourceId: denied, principalType: 'user', principalId: c.member.user.id, permission: 'denied' }) },
        { lost: deleted, write: () => call(c.base, 'DELETE', `/api/notes/${deleted}`, { token: c.owner.token }) },
        { lost: inGone, write: () => call(c.base, 'DELETE', `/api/folders/${gone.data.id}`, { token: c.owner.token }) },
      ];
      for (const { lost, write } of writes) {
        assert.equal((await write()).status, 200);
        assert.ok(await until(() => drops().includes(lost)), `drop of ${lost}`);
      }
      await sleep(50);
      assert.deepEqual(drops(), [moved, denied, deleted, inGone]);
      assert.ok(c.memberFeed.texts('registry').length >= registryBefore + 5, 'the folder, its note, the move and both deletes');
      assert.deepEqual(c.ownerFeed.texts('drop').map((m) => m.docId), [deleted, inGone], 'the owner lost only the deleted notes');
      // The lost note's drop comes before the "reauth" that follows the share.
      const order = c.memberFeed.texts().map((m) => (m.t === 'drop' ? m.docId : m.t));
      assert.ok(order.lastIndexOf(denied) < order.lastIndexOf('reauth'));

      const newcomer = await newAccount(c.server, 'Newcomer');
      await join(c.server, c.owner, newcomer);
      assert.ok(await until(() => c.ownerFeed.texts('member').length === 1));
      assert.deepEqual(c.memberFeed.texts('member'), [{ t: 'member', name: 'Newcomer' }]);
    } finally {
      c.close();
    }
  });

  it('announces new attachment content, and not an upload of content the vault holds', async () => {
    const c = await connected();
    try {
      const upload = (relPath, text) =>
        call(c.base, 'POST', `/api/vaults/${c.vault.id}/blobs`, { token: c.owner.token, raw: Buffer.from(text), headers: { 'x-rel-path': relPath } });
      const before = c.memberFeed.texts('registry').length;
      assert.equal((await upload('attachments/a.png', 'A')).status, 200);
      assert.ok(await until(() => c.memberFeed.texts('registry').length === before + 1), 'a new blob is announced');
      assert.equal((await upload('attachments/a.png', 'A2')).status, 200);
      assert.ok(await until(() => c.memberFeed.texts('registry').length === before + 2), 'a new version is announced');
      await upload('attachments/a.png', 'A2');
      await upload('attachments/copy.png', 'A2');
      // a later announcement shows the two uploads had their chance
      await upload('attachments/b.png', 'B');
      assert.ok(await until(() => c.memberFeed.texts('registry').length === before + 3));
      await sleep(50);
      assert.equal(c.memberFeed.texts('registry').length, before + 3);
    } finally {
      c.close();
    }
  });

  it('closes the feed of a member who is removed from the organisation', async () => {
    const c = await connected();
    try {
      await call(c.base, 'DELETE', `/api/orgs/${c.org.id}/members/${c.member.user.id}`, { token: c.owner.token });
      assert.equal(await c.memberFeed.closed, 4403);
      assert.equal(c.ownerFeed.ws.readyState, c.ownerFeed.ws.OPEN);
    } finally {
      c.close();
    }
  });

  it('answers a ping with a pong to the sender alone, and a muted connection hears nothing more', async () => {
    const c = await connected();
    try {
      c.ownerFeed.send({ t: 'ping' });
      assert.ok(await until(() => c.ownerFeed.texts('pong').length === 1));
      await sleep(50);
      assert.equal(c.memberFeed.texts('pong').length, 0);
      assert.equal(c.server.state.vaultSync.muteSockets({ userId: c.owner.user.id }), 1);
      c.ownerFeed.send({ t: 'ping' });
      await sleep(100);
      assert.equal(c.ownerFeed.texts('pong').length, 1);
      assert.equal(c.ownerFeed.ws.readyState, c.ownerFeed.ws.OPEN);
    } finally {
      c.close();
    }
  });

  it('relays presence with the sender\'s user id to the vault\'s other connections and drops malformed ones', async () => {
    const c = await connected();
    try {
      const malformed = [
        { t: 'presence', name: 'Owner', color: '#f00', status: 'active' },
        { t: 'presence', docId: 5, name: 'Owner', color: '#f00', status: 'active' },
        { t: 'presence', docId: null, name: 7, color: '#f00', status: 'active' },
        { t: 'presence', docId: null, name: 'Owner', status: 'active' },
        { t: 'presence', docId: null, name: 'Owner', color: '#f00', status: false },
      ];
      for (const m of malformed) c.ownerFeed.send(m);
      c.ownerFeed.send({ t: 'presence', docId: c.note, name: 'Owner', color: '#f00', status: 'editing', userId: 'forged' });
      c.ownerFeed.send({ t: 'presence', docId: null, name: 'Owner', color: '#0f0', status: 'idle' });
      assert.ok(await until(() => c.memberFeed.texts('presence').length === 2));
      await sleep(50);
      assert.deepEqual(c.memberFeed.texts('presence'), [
        { t: 'presence', userId: c.owner.user.id, docId: c.note, name: 'Owner', color: '#f00', status: 'editing' },
        { t: 'presence', userId: c.owner.user.id, docId: null, name: 'Owner', color: '#0f0', status: 'idle' },
      ]);
      assert.equal(c.ownerFeed.texts('presence').length, 0, 'not echoed to the sender');
    } finally {
      c.close();
    }
  });

  it('relays voice frames with the talker\'s id, name and colour and drops malformed ones', async () => {
    const c = await connected();
    try {
      const pcm = Buffer.from([1, 2, 3, 4]);
      const malformed = [
        Buffer.from([1, 0]),
        voiceFrame('not json', pcm),
        voiceFrame({ s: '', n: 0 }, pcm),
        voiceFrame({ s: 'st', n: -1 }, pcm),
        voiceFrame({ s: 'st', n: 1.5 }, pcm),
        voiceFrame([1, 2], pcm),
        Buffer.concat([Buffer.from([1, 0, 40]), Buffer.from('{"s":"st","n":0}')]), // header cut short
      ];
      for (const f of malformed) c.ownerFeed.send(f);
      c.ownerFeed.send(voiceFrame({ s: 'st', n: 0, fmt: 'pcm16', sr: 16000, u: 'forged', m: 'Forged' }, pcm));
      c.ownerFeed.send({ t: 'presence', docId: null, name: 'Owner', color: '#123456', status: 'active' });
      c.ownerFeed.send(voiceFrame({ s: 'st', n: 1, f: 1, extra: true }));
      assert.ok(await until(() => c.memberFeed.voices().length === 2));
      await sleep(50);
      const [first, last] = c.memberFeed.voices();
      assert.deepEqual(first.header, { s: 'st', n: 0, fmt: 'pcm16', sr: 16000, u: c.owner.user.id, m: 'Owner' });
      assert.deepEqual([...first.audio], [1, 2, 3, 4]);
      assert.deepEqual(last.header, { s: 'st', n: 1, f: 1, u: c.owner.user.id, m: 'Owner', c: '#123456' });
      assert.equal(last.audio.length, 0);
      assert.equal(c.memberFeed.voices().length, 2);
      assert.equal(c.ownerFeed.voices().length, 0, 'not echoed to the talker');
    } finally {
      c.close();
    }
  });
});

// A note created by the owner through the API (so the registry announcement goes out).
async function t2note(c, relPath) {
  const r = await call(c.base, 'POST', '/api/notes', { token: c.owner.token, body: { vaultId: c.vault.id, relPath } });
  return r.data.docId;
}

// 101 when the socket upgrade is accepted, else the refusal's HTTP status.
function upgradeStatus(base, path) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(wsUrl(base, path));
    ws.once('open', () => {
      ws.terminate();
      resolve(101);
    });
    ws.once('unexpected-response', (req, res) => {
      resolve(res.statusCode);
      req.destroy();
    });
    ws.once('error', (err) => { if (!/Unexpected server response/.test(err.message)) reject(err); });
  });
}

describe('vault-sync and /sync switches', () => {
  const srv = useServer({ storeDebounceMs: 20 });

  // The team can read everything; `session` opens a member's /sync session on the note.
  async function shared() {
    const t = await team(srv);
    await share(t.base, t.owner, { resourceType: 'vault', resourceId: t.org.id, principalType: 'org', permission: 'view' });
    const note = await t.addNote('n.md', 'kept text');
    const session = async (account) => {
      const mint = await call(t.base, 'POST', '/api/sync-token', { token: account.token, body: { docId: note } });
      const s = openNote(t.base, { vaultId: t.vault.id, docId: note, token: mint.data.token });
      s.closes = 0;
      s.websocketProvider.on('disconnect', () => { s.closes += 1; });
      return s;
    };
    // A member's feed past "ready" and /sync session past its sync.
    const connect = async (account) => {
      const feed = await t.feed(account);
      await feed.ready;
      const s = await session(account);
      await s.synced;
      return { feed, s };
    };
    const cutOff = async ({ feed, s }) => {
      await feed.closed;
      assert.ok(await until(() => s.closes >= 1), 'the /sync socket closed');
    };
    return { ...t, note, session, connect, cutOff };
  }

  it('dropSockets cuts the matching /vault-sync sockets off', async () => {
    const t = await shared();
    const other = await call(t.base, 'POST', '/api/vaults', { token: t.owner.token, body: { name: 'Other', organizationId: t.org.id } });
    const ownerA = await t.feed(t.owner);
    const memberA = await t.feed(t.member);
    const ownerB = await openFeed(t.base, await vaultToken(t.base, t.owner, other.data.id));
    await Promise.all([ownerA.ready, memberA.ready, ownerB.ready]);
    const open = (f) => f.ws.readyState === f.ws.OPEN;
    const vs = t.server.state.vaultSync;
    assert.equal(vs.dropSockets({ userId: t.member.user.id }), 1);
    await memberA.closed;
    assert.equal(vs.dropSockets({ vaultId: other.data.id, userId: t.owner.user.id }), 1);
    await ownerB.closed;
    assert.ok(open(ownerA));
    assert.equal(vs.dropSockets(), 1);
    await ownerA.closed;
    assert.equal(t.server.state.vaultSockets.size, 0);
  });

  it('dropSyncSockets closes one member\'s /sync sockets, or all', async () => {
    const t = await shared();
    const mine = await t.session(t.owner);
    const theirs = await t.session(t.member);
    try {
      await Promise.all([mine.synced, theirs.synced]);
      assert.equal(t.server.state.dropSyncSockets({ userId: t.member.user.id }), 1);
      assert.ok(await until(() => theirs.closes === 1));
      await sleep(50);
      assert.equal(mine.closes, 0);
      assert.ok(t.server.state.dropSyncSockets() >= 1);
      assert.ok(await until(() => mine.closes === 1));
    } finally {
      mine.close();
      theirs.close();
    }
  });

  it('restart closes every socket, refuses upgrades with 503 for a while and keeps the memory', async () => {
    const t = await shared();
    const both = await t.connect(t.member);
    const { s } = both;
    try {
      const back = t.server.state.restart({ refuseMs: 1000 });
      await t.cutOff(both);
      assert.equal(await upgradeStatus(t.base, '/vault-sync'), 503);
      assert.equal(await upgradeStatus(t.base, '/sync'), 503);
      await back;
      const again = await t.feed(t.member);
      await again.ready;
      again.close();
      assert.equal(textOf(applyFrames(framesOf(again, t.note)).get(t.note)), 'kept text');
      assert.ok(await until(() => s.text() === 'kept text'), 'the /sync session reconnects by itself');
    } finally {
      s.close();
    }
  });

  it('setUserOffline refuses and closes one member\'s sockets until it is lifted', async () => {
    const t = await shared();
    const both = await t.connect(t.member);
    const { s } = both;
    try {
      t.server.state.setUserOffline(t.member.user.id, true);
      await t.cutOff(both);
      const refused = await t.feed(t.member);
      assert.equal(await refused.closed, 4401);
      assert.deepEqual(refused.texts(), [{ t: 'err', message: 'offline' }]);
      const noteRefused = await t.session(t.member);
      assert.equal((await noteRefused.outcome).ok, false);
      noteRefused.close();
      const owner = await t.feed(t.owner);
      await owner.ready;
      owner.close();

      t.server.state.setUserOffline(t.member.user.id, false);
      const back = await t.feed(t.member);
      await back.ready;
      back.close();
      const noteBack = await t.session(t.member);
      assert.equal((await noteBack.outcome).ok, true);
      noteBack.close();
    } finally {
      s.close();
    }
  });

  it('the feed faults answer "err", send malformed frames first, or hold "ready" back', async () => {
    const t = await shared();
    const faults = t.server.state.vaultSync.faults;
    const cases = [
      {
        name: 'errOnHello', set: { errOnHello: true },
        check: async (feed) => {
          assert.equal(await feed.closed, 4401);
          assert.deepEqual(feed.received.map((m) => m.msg?.t), ['err']);
        },
      },
      {
        name: 'malformed', set: { malformed: true },
        check: async (feed) => {
          await feed.ready;
          assert.deepEqual(feed.received.slice(0, 4).map((m) => m.kind), ['raw', 'text', 'bad', 'bad']);
          assert.equal(feed.received[1].msg.t, 'no-such-kind');
          assert.equal(feed.received[2].bytes.length, 0);
          assert.deepEqual(feed.received.slice(4).map((m) => m.kind), ['doc', 'text']);
        },
      },
      {
        name: 'readyDelayMs', set: { readyDelayMs: 250 },
        check: async (feed) => {
          await until(() => feed.docs().length === 1);
          const t0 = Date.now();
          await feed.ready;
          assert.ok(Date.now() - t0 >= 200, `ready after ${Date.now() - t0} ms`);
        },
      },
    ];
    for (const c of cases) {
      Object.assign(faults, c.set);
      const feed = await t.feed(t.member);
      try {
        await c.check(feed);
      } finally {
        feed.close();
        Object.assign(faults, { errOnHello: false, malformed: false, readyDelayMs: 0 });
      }
    }
    // Path faults still reach the token route and the upgrade.
    t.server.faults.status('/api/vault-sync-token', 403, { times: 1 });
    assert.equal((await call(t.base, 'POST', '/api/vault-sync-token', { token: t.member.token, body: { vaultId: t.vault.id } })).status, 403);
    t.server.faults.status('/vault-sync', 502, { times: 1 });
    assert.equal(await upgradeStatus(t.base, '/vault-sync'), 502);
    assert.equal(await upgradeStatus(t.base, '/vault-sync'), 101);
  });

  it('bulkSend floods the readers with real changes of one note', async () => {
    const t = await shared();
    const feed = await t.feed(t.member);
    await feed.ready;
    try {
      const client = applyFrames(framesOf(feed, t.note));
      const before = feed.docs().length;
      const result = await t.server.state.vaultSync.bulkSend(t.vault.id, { bytes: 1024 * 1024, docId: t.note });
      assert.ok(result.bytes > 1024 * 1024);
      assert.ok(await until(() => feed.docs().length - before === result.frames));
      const live = feed.docs().slice(before);
      assert.equal(live.reduce((sum, f) => sum + 2 + Buffer.byteLength(f.docId) + f.update.length, 0), result.bytes);
      applyFrames(live, client);
      assert.equal(textOf(client.get(t.note)), t.server.state.noteText(t.note));
      assert.ok(textOf(client.get(t.note)).length > 1024 * 1024);
    } finally {
      feed.close();
    }
  });
});
