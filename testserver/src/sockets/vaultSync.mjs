// /vault-sync: the vault-wide socket. A hello with a vault-sync token gets
// the backfill of what its manifest lacks and "ready"; after that the
// connection receives every change of a note its member may read, the
// registry, access and member announcements, and the presence and voice of
// the vault's other connections.
import { canRead, fileResource } from '../access.mjs';
import { docName, TEXT_NAME } from './noteSync.mjs';
import { docIdFits, encodeDocFrame, readPresence, readVoiceFrame, relayedVoiceFrame, VOICE_KIND } from './vaultFrames.mjs';
import { backfillOrder, needsFrame, readManifest, readyMessage } from './vaultBackfill.mjs';
import { sendPaced } from './pacedSend.mjs';

// What `faults.malformed` sends ahead of the real frames; a client must ignore each.
const MALFORMED_FRAMES = [
  'not json {',
  JSON.stringify({ t: 'no-such-kind' }),
  Buffer.alloc(0),
  Buffer.from([0x00, 0x40, 0x61, 0x62]), // declares a 64-byte id and holds 2
];

// Registry writes come in bursts (a push run creates notes one by one), so the
// access re-check that finds notes moved out of a member's reach is coalesced.
const ACCESS_RECHECK_MS = 50;
const BULK_CHUNK_CHARS = 64 * 1024;

export function createVaultSync({ signer, store, events, docs, offlineUsers }) {
  const connections = new Set(); // {ws, userId, vaultId, origin, readable: Set, presence}
  const faults = { readyDelayMs: 0, errOnHello: false, malformed: false };
  const timers = new Set();
  const recheckTimers = new Map(); // vaultId -> timer
  // Whole-document frames by the document state they were made from: a stored
  // document keeps its state object until it changes, so repeated hellos of
  // clients that lack it reuse the frame (empty documents share one state,
  // hence the id check).
  const wholeFrames = new WeakMap();

  const later = (ms) => new Promise((resolve) => {
    const t = setTimeout(() => {
      timers.delete(t);
      resolve();
    }, ms);
    timers.add(t);
  });

  function sendText(ws, message) {
    if (ws.readyState === ws.OPEN) ws.send(JSON.stringify(message));
  }
  function sendBinary(ws, frame) {
    if (ws.readyState === ws.OPEN) ws.send(frame);
  }

  const inVault = (vaultId) => [...connections].filter((c) => c.vaultId === vaultId);
  const inOrg = (orgId) => [...connections].filter((c) => store.vaults.get(c.vaultId)?.organizationId === orgId);

  const mayRead = (userId, note) => store.vaults.has(note.vaultId) && canRead(store, userId, fileResource(store, note));

  // The vault's notes a member may read, in registry order; ids that cannot
  // be framed are never announced.
  function readableIds(userId, vaultId) {
    return store.notesOf(vaultId).filter((n) => docIdFits(n.id) && mayRead(userId, n)).map((n) => n.id);
  }

  // Tells a connection which notes it can no longer read.
  function recheckAccess(conn) {
    const now = new Set(readableIds(conn.userId, conn.vaultId));
    for (const id of conn.readable) if (!now.has(id)) sendText(conn.ws, { t: 'drop', docId: id });
    conn.readable = now;
  }

  function scheduleRecheck(vaultId) {
    if (recheckTimers.has(vaultId)) return;
    const t = setTimeout(() => {
      recheckTimers.delete(vaultId);
      for (const c of inVault(vaultId)) recheckAccess(c);
    }, ACCESS_RECHECK_MS);
    recheckTimers.set(vaultId, t);
  }

  async function backfill(conn, hello) {
    const known = readManifest(hello.manifest);
    const ids = readableIds(conn.userId, conn.vaultId);
    conn.readable = new Set(ids);
    const empty = new Set();
    for (const id of backfillOrder(ids, hello.priority)) {
      // Deleted or hidden while the backfill waited on the socket: already dropped.
      if (!conn.readable.has(id)) continue;
      const server = docs.stateOf(id);
      if (server.empty) empty.add(id);
      const manifestEntry = known.get(id);
      if (!needsFrame(server, manifestEntry)) continue;
      const cached = manifestEntry ? null : wholeFrames.get(server);
      let frame = cached?.docId === id ? cached.frame : null;
      if (!frame) {
        frame = encodeDocFrame(id, server.diff(manifestEntry?.bytes));
        if (!manifestEntry) wholeFrames.set(server, { docId: id, frame });
      }
      let sent = sendPaced(conn.ws, frame);
      if (sent !== true) sent = await sent;
      if (!sent) return null;
    }
    return ids.filter((id) => empty.has(id) && conn.readable.has(id));
  }

  function refuse(ws, message) {
    sendText(ws, { t: 'err', message });
    ws.close(4401, message);
  }

  function acceptHello(ws, msg) {
    const claims = msg.t === 'hello' ? signer.verify(msg.token) : null;
    const vault = claims && claims.kind === 'vault' ? store.vaults.get(claims.vault) : null;
    let refusal = null;
    if (!vault || !store.memberOf(vault.organizationId, claims.sub)) refusal = 'unauthorized';
    else if (offlineUsers.has(claims.sub)) refusal = 'offline';
    else if (faults.errOnHello) refusal = 'injected failure';
    if (refusal) {
      refuse(ws, refusal);
      return null;
    }
    const conn = {
      ws, userId: claims.sub, vaultId: vault.id, origin: typeof msg.origin === 'string' ? msg.origin : null,
      readable: new Set(), presence: null,
    };
    // Listed before the backfill, so a change made meanwhile is relayed too
    // (a document frame applied twice changes nothing).
    connections.add(conn);
    run(conn, msg).catch((err) => {
      console.error('[testserver] vault feed failed:', err);
      conn.ws.terminate();
    });
    return conn;
  }

  async function run(conn, hello) {
    if (faults.malformed) for (const frame of MALFORMED_FRAMES) conn.ws.send(frame);
    const empty = await backfill(conn, hello);
    if (empty === null) return;
    if (faults.readyDelayMs > 0) await later(faults.readyDelayMs);
    sendText(conn.ws, readyMessage(empty));
  }

  function onPresence(conn, msg) {
    const presence = readPresence(msg);
    if (!presence) return;
    conn.presence = presence;
    const relayed = { t: 'presence', userId: conn.userId, ...presence };
    for (const c of inVault(conn.vaultId)) if (c !== conn) sendText(c.ws, relayed);
  }

  function onVoice(conn, data) {
    const voice = readVoiceFrame(data);
    if (!voice) return;
    const frame = relayedVoiceFrame(voice, {
      userId: conn.userId, name: store.users.get(conn.userId)?.name, color: conn.presence?.color,
    });
    if (!frame) return;
    for (const c of inVault(conn.vaultId)) if (c !== conn) sendBinary(c.ws, frame);
  }

  // ---- what the rest of the server announces

  const listeners = {
    'doc-update': ({ vaultId, docId, update }) => {
      const note = store.notes.get(docId);
      if (!note || note.vaultId !== vaultId) return;
      let frame;
      for (const c of inVault(vaultId)) {
        if (!mayRead(c.userId, note)) continue;
        frame ??= encodeDocFrame(docId, update);
        if (!frame) return;
        c.readable.add(docId);
        sendBinary(c.ws, frame);
      }
    },
    // Known at once, so hiding it right after still tells the client to drop it.
    'note-created': ({ vaultId, docId }) => {
      const note = store.notes.get(docId);
      if (!note || !docIdFits(docId)) return;
      for (const c of inVault(vaultId)) if (mayRead(c.userId, note)) c.readable.add(docId);
    },
    // Creating something hides nothing, so only other writes are re-checked.
    registry: (vaultId, { created = false } = {}) => {
      for (const c of inVault(vaultId)) sendText(c.ws, { t: 'registry' });
      if (!created) scheduleRecheck(vaultId);
    },
    'registry-reverted': (vaultId) => listeners.registry(vaultId),
    acl: (orgId) => {
      for (const c of inOrg(orgId)) {
        recheckAccess(c);
        sendText(c.ws, { t: 'reauth' });
      }
    },
    // The note is gone for everybody; an id the client never held is dropped as a no-op.
    'note-deleted': ({ vaultId, docId }) => {
      for (const c of inVault(vaultId)) {
        c.readable.delete(docId);
        if (docIdFits(docId)) sendText(c.ws, { t: 'drop', docId });
      }
    },
    'member-joined': ({ orgId, userId }) => {
      const name = store.users.get(userId)?.name;
      if (typeof name !== 'string') return;
      for (const c of inOrg(orgId)) sendText(c.ws, { t: 'member', name });
    },
    // A member who leaves hears nothing more of the vault.
    'member-removed': ({ orgId, userId }) => {
      for (const c of inOrg(orgId)) if (c.userId === userId) c.ws.close(4403, 'access removed');
    },
  };
  for (const [name, fn] of Object.entries(listeners)) events.on(name, fn);

  const matching = ({ userId, vaultId } = {}) => [...connections].filter((c) =>
    (userId === undefined || c.userId === userId) && (vaultId === undefined || c.vaultId === vaultId));

  return {
    connections,
    faults,
    accept(ws) {
      let conn = null;
      let greeted = false;
      ws.on('message', (data, isBinary) => {
        if (!greeted) {
          if (isBinary) return;
          greeted = true;
          let msg = null;
          try {
            msg = JSON.parse(data.toString('utf8'));
          } catch {
            // refused below
          }
          if (!msg || typeof msg !== 'object') return refuse(ws, 'unauthorized');
          conn = acceptHello(ws, msg);
          return;
        }
        if (!conn) return;
        if (isBinary) {
          if (data.length > 0 && data[0] === VOICE_KIND) onVoice(conn, data);
          return;
        }
        let msg;
        try {
          msg = JSON.parse(data.toString('utf8'));
        } catch {
          return;
        }
        if (msg && msg.t === 'presence') onPresence(conn, msg);
        else if (msg && msg.t === 'ping') sendText(ws, { t: 'pong' });
      });
      ws.on('close', () => {
        for (const c of connections) if (c.ws === ws) connections.delete(c);
      });
    },
    // Leaves matching connections open but carries nothing more either way,
    // as a half-open network would; returns how many.
    muteSockets(filter = {}) {
      const found = matching(filter);
      for (const c of found) {
        connections.delete(c);
        c.ws.removeAllListeners('message');
        c.ws.send = () => {};
      }
      return found.length;
    },
    // Cuts matching connections off as a lost network would; returns how many.
    dropSockets(filter = {}) {
      const found = matching(filter);
      for (const c of found) {
        connections.delete(c);
        c.ws.terminate();
      }
      return found.length;
    },
    // Big inserts into one note of the vault, made on the server so the
    // relayed frames are real changes; resolves once frames of more than
    // `bytes` in all have gone to each reader's socket buffer.
    async bulkSend(vaultId, { bytes, docId } = {}) {
      if (!Number.isFinite(bytes) || bytes < 0) throw new Error('bulkSend needs a byte count');
      const note = docId !== undefined ? store.notes.get(docId) : store.notesOf(vaultId).find((n) => docIdFits(n.id));
      if (!note || note.vaultId !== vaultId || !docIdFits(note.id)) throw new Error(`no note ${docId ?? ''} in vault ${vaultId}`);
      const direct = await docs.hocuspocus.openDirectConnection(docName(vaultId, note.id), { skipVersion: true });
      const frameOverhead = 2 + Buffer.byteLength(note.id, 'utf8');
      let sent = 0;
      let frames = 0;
      try {
        await direct.transact((doc) => {
          const count = (update) => {
            sent += frameOverhead + update.length;
            frames += 1;
          };
          doc.on('update', count);
          const chunk = 'x'.repeat(BULK_CHUNK_CHARS);
          const text = doc.getText(TEXT_NAME);
          while (sent <= bytes) doc.transact(() => text.insert(text.length, chunk));
          doc.off('update', count);
        });
      } finally {
        await direct.disconnect();
      }
      return { frames, bytes: sent };
    },
    close() {
      for (const [name, fn] of Object.entries(listeners)) events.off(name, fn);
      for (const t of timers) clearTimeout(t);
      for (const t of recheckTimers.values()) clearTimeout(t);
      timers.clear();
      recheckTimers.clear();
      for (const c of connections) c.ws.terminate();
      connections.clear();
    },
  };
}
