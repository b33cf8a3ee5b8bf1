// The byte and message formats of the vault-wide socket: document frames,
// voice frames, presence messages and the Base64 state vectors of a hello.
// Pure functions, so the checks can be tested without a socket.

export const VOICE_KIND = 1;
// Byte 0 of a document frame is the high byte of the id length, so an id of
// 256 bytes or more would be read as voice (or worse) by the client.
export const MAX_DOC_ID_BYTES = 255;
const MAX_VOICE_HEADER_BYTES = 65535;

export function docIdFits(docId) {
  return typeof docId === 'string' && docId !== '' && Buffer.byteLength(docId, 'utf8') <= MAX_DOC_ID_BYTES;
}

// u16 big-endian id length, the UTF-8 id, then the update; null for an id
// that cannot be framed.
export function encodeDocFrame(docId, update) {
  if (!docIdFits(docId)) return null;
  const idLength = Buffer.byteLength(docId, 'utf8');
  const frame = Buffer.allocUnsafe(2 + idLength + update.length);
  frame.writeUInt16BE(idLength, 0);
  frame.write(docId, 2, 'utf8');
  frame.set(update, 2 + idLength);
  return frame;
}

// {docId, update} of a document frame, or null when it is too short.
export function decodeDocFrame(buf) {
  if (buf.length < 2) return null;
  const idLength = buf.readUInt16BE(0);
  if (buf.length < 2 + idLength) return null;
  return { docId: buf.subarray(2, 2 + idLength).toString('utf8'), update: buf.subarray(2 + idLength) };
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The header and audio of a voice frame a client sent, or null when it is
// malformed. Only the talker's own fields are kept: who talks is the
// server's to say, so a client's `u`, `m` and `c` are discarded.
export function readVoiceFrame(buf) {
  if (buf.length < 3 || buf[0] !== VOICE_KIND) return null;
  const headerLength = buf.readUInt16BE(1);
  if (buf.length < 3 + headerLength) return null;
  let parsed;
  try {
    parsed = JSON.parse(buf.subarray(3, 3 + headerLength).toString('utf8'));
  } catch {
    return null;
  }
  if (!isPlainObject(parsed)) return null;
  if (typeof parsed.s !== 'string' || parsed.s === '') return null;
  if (!Number.isInteger(parsed.n) || parsed.n < 0) return null;
  const header = { s: parsed.s, n: parsed.n };
  if (typeof parsed.fmt === 'string') header.fmt = parsed.fmt;
  if (typeof parsed.sr === 'number') header.sr = parsed.sr;
  if (parsed.f === 1) header.f = 1;
  return { header, audio: buf.subarray(3 + headerLength) };
}

// A voice frame from a header object and PCM bytes; null when the header is too long.
export function encodeVoiceFrame(header, audio) {
  const json = Buffer.from(JSON.stringify(header), 'utf8');
  if (json.length > MAX_VOICE_HEADER_BYTES) return null;
  const frame = Buffer.allocUnsafe(3 + json.length + audio.length);
  frame[0] = VOICE_KIND;
  frame.writeUInt16BE(json.length, 1);
  frame.set(json, 3);
  frame.set(audio, 3 + json.length);
  return frame;
}

// The frame the listeners get: the talker's header with who is talking added.
export function relayedVoiceFrame(voice, { userId, name, color }) {
  const header = { ...voice.header, u: userId };
  if (typeof name === 'string' && name !== '') header.m = name;
  if (typeof color === 'string' && color !== '') header.c = color;
  return encodeVoiceFrame(header, voice.audio);
}

// {docId, name, color, status} of a client's presence message, or null.
export function readPresence(msg) {
  if (!isPlainObject(msg) || !('docId' in msg)) return null;
  if (msg.docId !== null && typeof msg.docId !== 'string') return null;
  if (typeof msg.name !== 'string' || typeof msg.color !== 'string' || typeof msg.status !== 'string') return null;
  return { docId: msg.docId, name: msg.name, color: msg.color, status: msg.status };
}

const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

function readVarUint(bytes, at) {
  let value = 0;
  let scale = 1;
  for (let i = at; i < bytes.length && i < at + 8; i++) {
    const b = bytes[i];
    value += (b & 0x7f) * scale;
    if (b < 0x80) return { value, next: i + 1 };
    scale *= 128;
  }
  return null;
}

// A Yjs state vector (version 1) from standard padded Base64: {bytes, clocks}
// with clocks a Map of client id to clock; null when anything about it is off,
// so a damaged entry counts as a document the client lacks.
export function decodeStateVector(text) {
  if (typeof text !== 'string' || !BASE64.test(text)) return null;
  const bytes = Buffer.from(text, 'base64');
  const count = readVarUint(bytes, 0);
  if (!count) return null;
  const clocks = new Map();
  let at = count.next;
  for (let i = 0; i < count.value; i++) {
    const client = readVarUint(bytes, at);
    const clock = client && readVarUint(bytes, client.next);
    if (!clock) return null;
    clocks.set(client.value, clock.value);
    at = clock.next;
  }
  if (at !== bytes.length) return null;
  return { bytes: new Uint8Array(bytes), clocks };
}

// True when `server` holds a clock that `known` has not reached.
export function isAhead(server, known) {
  for (const [client, clock] of server) if ((known.get(client) ?? 0) < clock) return true;
  return false;
}
