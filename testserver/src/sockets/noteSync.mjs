// /sync: one collaborative document per note over the Hocuspocus protocol,
// on a real Hocuspocus server. A connection authenticates with the token of
// POST /api/sync-token; a read-only token (or a member who can only read)
// gets a read-only connection, whose updates the server refuses.
import { Hocuspocus } from '@hocuspocus/server';
import * as Y from 'yjs';
import { accessOf, fileResource } from '../access.mjs';
import { sha256Hex } from '../crypto.mjs';

// The shared text of a note's document.
export const TEXT_NAME = 'content';

export const docName = (vaultId, docId) => `vault:${vaultId}/note:${docId}`;

export function parseDocName(name) {
  const m = /^vault:([^/]+)\/note:(.+)$/.exec(String(name));
  return m ? { vaultId: m[1], docId: m[2] } : null;
}

// What the vault feed needs of a document: {clocks, empty, hasDeletes,
// diff(stateVector)}; for a stored one it is worked out once, when it is stored.
function feedState(document, diff) {
  return {
    clocks: Y.decodeStateVector(Y.encodeStateVector(document)),
    empty: document.getText(TEXT_NAME).length === 0,
    hasDeletes: Y.snapshot(document).ds.clients.size > 0,
    diff,
  };
}

function storedEntry(document) {
  const update = Y.encodeStateAsUpdate(document);
  return { update, state: feedState(document, (sv) => (sv ? Y.diffUpdate(update, sv) : update)) };
}

const EMPTY_STATE = { clocks: new Map(), empty: true, hasDeletes: false, diff: () => new Uint8Array([0, 0]) };

export function createNoteSync({ store, signer, config, events, offlineUsers }) {
  const stored = new Map(); // docId -> {update: Y update of the whole document, state}
  const live = new Map(); // docId -> loaded document
  const lastEditor = new Map(); // docId -> userId
  const sockets = new Set(); // every open /sync socket

  function captureVersion(docId, text, cause, authorId) {
    const list = store.versions.get(docId) ?? [];
    const last = list[list.length - 1];
    const sha256 = sha256Hex(Buffer.from(text, 'utf8'));
    if (cause !== 'pre-revert' && (last ? last.sha256 === sha256 : text === '')) return null;
    const author = authorId ? store.users.get(authorId) : null;
    const v = {
      id: (last?.id ?? 0) + 1, createdAt: new Date().toISOString(), authorName: author?.name ?? null, authorId: author?.id ?? null,
      cause, size: Buffer.byteLength(text, 'utf8'), sha256, content: text,
    };
    list.push(v);
    store.versions.set(docId, list);
    return v;
  }

  const hocuspocus = new Hocuspocus({
    quiet: true,
    debounce: config.storeDebounceMs,
    maxDebounce: config.storeDebounceMs * 5,
    async onAuthenticate({ token, documentName, connectionConfig }) {
      // A client whose token request failed hands over an empty token to be
      // refused and retries later: refused like any other, but not logged as
      // an invalid token (the hook's runner logs an error that has a message).
      if (token === '') throw Object.assign(new Error(), { reason: 'permission-denied' });
      const claims = signer.verify(token);
      const target = parseDocName(documentName);
      if (!claims || claims.kind !== 'doc' || !target || target.docId !== claims.doc || target.vaultId !== claims.vault) {
        throw new Error('invalid token');
      }
      if (offlineUsers.has(claims.sub)) throw new Error('offline');
      const note = store.notes.get(claims.doc);
      if (!note || note.vaultId !== claims.vault) throw new Error('no such note');
      // Access is checked again here: it may have changed since the token was minted.
      const access = accessOf(store, claims.sub, fileResource(store, note));
      if (access.permission === 'none') throw new Error('no access');
      if (claims.ro || access.permission !== 'edit') connectionConfig.readOnly = true;
      return { userId: claims.sub };
    },
    async onLoadDocument({ document, documentName }) {
      const target = parseDocName(documentName);
      const entry = target && stored.get(target.docId);
      if (entry) Y.applyUpdate(document, entry.update);
      return document;
    },
    // Every change, from an editor or from the server itself, goes out on the vault feed.
    async afterLoadDocument({ document, documentName }) {
      const target = parseDocName(documentName);
      if (!target) return;
      live.set(target.docId, document);
      document.on('destroy', () => {
        if (live.get(target.docId) === document) live.delete(target.docId);
      });
      document.on('update', (update) => events.emit('doc-update', { vaultId: target.vaultId, docId: target.docId, update }));
    },
    async onChange({ context, documentName }) {
      const target = parseDocName(documentName);
      const note = target && store.notes.get(target.docId);
      if (!note || !context?.userId) return;
      const user = store.users.get(context.userId);
      lastEditor.set(note.id, context.userId);
      note.lastEditedAt = new Date().toISOString();
      note.lastEditedBy = context.userId;
      note.lastEditedByName = user?.name ?? null;
    },
    async onStoreDocument({ document, documentName, context }) {
      const target = parseDocName(documentName);
      if (!target || !store.notes.has(target.docId)) return;
      stored.set(target.docId, storedEntry(document));
      if (!context?.skipVersion) {
        captureVersion(target.docId, document.getText(TEXT_NAME).toString(), 'auto', context?.userId ?? lastEditor.get(target.docId));
      }
    },
  });

  const nameOf = (docId) => {
    const note = store.notes.get(docId);
    return note ? docName(note.vaultId, docId) : null;
  };

  const docs = {
    hocuspocus,
    captureVersion,
    // The note's current text: the live document when one is loaded, else the stored one.
    readText(docId) {
      const name = nameOf(docId);
      const live = name && hocuspocus.documents.get(name);
      if (live) return live.getText(TEXT_NAME).toString();
      const entry = stored.get(docId);
      if (!entry) return '';
      const doc = new Y.Doc();
      Y.applyUpdate(doc, entry.update);
      return doc.getText(TEXT_NAME).toString();
    },
    // The server's copy of a note's document as the vault feed sees it:
    // {clocks, empty, hasDeletes, diff(stateVector)}; the live document when
    // one is loaded, else the stored one, else an empty one.
    stateOf(docId) {
      const doc = live.get(docId);
      if (doc) return feedState(doc, (sv) => Y.encodeStateAsUpdate(doc, sv ?? undefined));
      return stored.get(docId)?.state ?? EMPTY_STATE;
    },
    // Replaces the note's text; connected editors receive the change live.
    async setText(docId, text, context = {}) {
      const name = nameOf(docId);
      if (!name) throw new Error(`unknown note ${docId}`);
      const conn = await hocuspocus.openDirectConnection(name, context);
      try {
        await conn.transact((doc) => {
          const t = doc.getText(TEXT_NAME);
          if (t.toString() === text) return;
          doc.transact(() => {
            t.delete(0, t.length);
            t.insert(0, text);
          });
        });
      } finally {
        await conn.disconnect();
      }
    },
    forget(docId, vaultId) {
      stored.delete(docId);
      lastEditor.delete(docId);
      hocuspocus.closeConnections(docName(vaultId, docId));
    },
  };

  const onDeleted = ({ vaultId, docId }) => docs.forget(docId, vaultId);
  // A member who leaves an organisation loses its open documents at once.
  const onMemberRemoved = ({ orgId, userId }) => {
    for (const document of hocuspocus.documents.values()) {
      const target = parseDocName(document.name);
      const vault = target && store.vaults.get(target.vaultId);
      if (vault && vault.organizationId !== orgId) continue;
      for (const connection of document.getConnections()) {
        if (connection.context?.userId === userId) connection.webSocket.close(4403, 'access removed');
      }
    }
  };
  events.on('note-deleted', onDeleted);
  events.on('member-removed', onMemberRemoved);

  // The open sockets of one member (every open socket without a filter).
  function socketsOf(userId) {
    if (userId === undefined) return [...sockets];
    const found = new Set();
    for (const document of hocuspocus.documents.values()) {
      for (const connection of document.getConnections()) {
        if (connection.context?.userId === userId) found.add(connection.webSocket);
      }
    }
    return [...found];
  }

  return {
    docs,
    accept(ws, req) {
      sockets.add(ws);
      ws.on('close', () => sockets.delete(ws));
      hocuspocus.handleConnection(ws, req);
    },
    // Cuts the matching sockets off, as a lost network would; returns how many.
    dropSockets({ userId } = {}) {
      const found = socketsOf(userId);
      for (const ws of found) ws.terminate();
      return found.length;
    },
    async close() {
      events.off('note-deleted', onDeleted);
      events.off('member-removed', onMemberRemoved);
      hocuspocus.closeConnections();
    },
  };
}
