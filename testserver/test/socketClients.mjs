// Socket clients for the double's tests: a per-note /sync session as the
// program opens it, and a bare /vault-sync client that sends the hello and
// records everything the server sends, in order, decoded.
import WebSocket from 'ws';
import * as Y from 'yjs';
import { HocuspocusProvider, HocuspocusProviderWebsocket } from '@hocuspocus/provider';
import { call } from './helpers.mjs';

export const wsUrl = (base, path) => base.replace(/^http/, 'ws') + path;

export async function until(check, ms = 3000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return true;
    await new Promise((r) => setTimeout(r, 10));
  }
  return false;
}

// A per-note session; `outcome` resolves once authenticated or refused.
export function openNote(base, { vaultId, docId, token }) {
  const doc = new Y.Doc();
  const websocketProvider = new HocuspocusProviderWebsocket({ url: wsUrl(base, '/sync'), WebSocketPolyfill: WebSocket });
  const provider = new HocuspocusProvider({ websocketProvider, name: `vault:${vaultId}/note:${docId}`, document: doc, token });
  const outcome = new Promise((resolve) => {
    provider.on('authenticated', ({ scope }) => resolve({ ok: true, scope }));
    provider.on('authenticationFailed', ({ reason }) => resolve({ ok: false, reason }));
  });
  const synced = new Promise((resolve) => provider.on('synced', resolve));
  provider.attach();
  const close = () => {
    provider.destroy();
    // The socket provider reconnects from a timer set when the server closed it,
    // even after destroy(); neutralised so a dropped session really ends.
    websocketProvider.connect = () => Promise.resolve();
    websocketProvider.destroy();
  };
  return { doc, provider, websocketProvider, outcome, synced, close, text: () => doc.getText('content').toString() };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export async function vaultToken(base, account, vaultId) {
  const r = await call(base, 'POST', '/api/vault-sync-token', { token: account.token, body: { vaultId } });
  if (r.status !== 200) throw new Error(`vault-sync token: ${r.status}`);
  return r.data.token;
}

function decode(data, isBinary) {
  if (!isBinary) {
    const text = data.toString('utf8');
    try {
      return { kind: 'text', msg: JSON.parse(text) };
    } catch {
      return { kind: 'raw', text };
    }
  }
  const buf = Buffer.from(data);
  if (buf.length >= 3 && buf[0] === 1) {
    const h = buf.readUInt16BE(1);
    return { kind: 'voice', header: JSON.parse(buf.subarray(3, 3 + h).toString('utf8')), audio: buf.subarray(3 + h) };
  }
  if (buf.length < 2 || buf.length < 2 + buf.readUInt16BE(0)) return { kind: 'bad', bytes: buf };
  const l = buf.readUInt16BE(0);
  return { kind: 'doc', docId: buf.subarray(2, 2 + l).toString('utf8'), update: new Uint8Array(buf.subarray(2 + l)) };
}

// Opens the socket and sends the hello (unless `hello` is false). `received`
// fills as messages arrive; `ready` resolves with the "ready" message.
export async function openFeed(base, token, { manifest = {}, priority = [], origin = 'client-1', hello = true } = {}) {
  const ws = new WebSocket(wsUrl(base, '/vault-sync'));
  const received = [];
  let onReady;
  const ready = new Promise((resolve) => { onReady = resolve; });
  const closed = new Promise((resolve) => ws.once('close', (code) => resolve(code)));
  ws.on('message', (data, isBinary) => {
    const m = decode(data, isBinary);
    received.push(m);
    if (m.kind === 'text' && m.msg.t === 'ready') onReady(m.msg);
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  if (hello) ws.send(JSON.stringify({ t: 'hello', token, manifest, priority, origin, caps: ['voice'] }));
  const feed = {
    ws, received, ready, closed,
    docs: () => received.filter((m) => m.kind === 'doc'),
    texts: (t) => received.filter((m) => m.kind === 'text' && (t === undefined || m.msg.t === t)).map((m) => m.msg),
    voices: () => received.filter((m) => m.kind === 'voice'),
    send: (msg) => ws.send(typeof msg === 'string' || Buffer.isBuffer(msg) ? msg : JSON.stringify(msg)),
    close: () => ws.terminate(),
  };
  return feed;
}

// Base64 state vector of a document, as a client's manifest carries it.
export const manifestEntry = (doc) => Buffer.from(Y.encodeStateVector(doc)).toString('base64');

// A client-side copy of documents built from received frames.
export function applyFrames(frames, docs = new Map()) {
  for (const f of frames) {
    if (!docs.has(f.docId)) docs.set(f.docId, new Y.Doc());
    Y.applyUpdate(docs.get(f.docId), f.update);
  }
  return docs;
}

export const textOf = (doc) => doc.getText('content').toString();

export function voiceFrame(header, audio = Buffer.alloc(0)) {
  const json = Buffer.from(typeof header === 'string' ? header : JSON.stringify(header));
  const head = Buffer.alloc(3);
  head[0] = 1;
  head.writeUInt16BE(json.length, 1);
  return Buffer.concat([head, json, audio]);
}
