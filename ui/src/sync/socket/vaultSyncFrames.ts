// The wire format of the vault-wide socket: text control messages (one JSON
// object keyed by `t`), document frames (server to client) and voice frames
// (both ways). Pure functions, so every check is testable without a socket.
// Anything that fails a check decodes to null and is ignored by the caller.
import { toBase64 } from "lib0/buffer";

export { toBase64 };

const utf8 = new TextEncoder();
// Lenient: malformed UTF-8 becomes replacement characters instead of throwing.
const utf8Lenient = new TextDecoder("utf-8");

export const VOICE_FRAME_KIND = 1;
/** A voice header must stay under this many bytes (its length is 16-bit). */
export const VOICE_HEADER_LIMIT = 65_536;

// --- Document frames: u16 BE identifier length L, L bytes UTF-8 id, update.

export interface DocFrame {
  docId: string;
  /** The client's own copy, not a view into the socket's buffer. */
  update: Uint8Array;
}

export function decodeDocFrame(bytes: Uint8Array): DocFrame | null {
  if (bytes.byteLength < 2) return null;
  const idLength = (bytes[0] << 8) | bytes[1];
  if (bytes.byteLength < 2 + idLength) return null;
  return {
    docId: utf8Lenient.decode(bytes.subarray(2, 2 + idLength)),
    update: bytes.slice(2 + idLength),
  };
}

// The server's side of the format, for the test double and for tests. An
// identifier of 256-511 bytes would put 1 in byte 0 and read as voice.
export function encodeDocFrame(docId: string, update: Uint8Array): Uint8Array {
  const id = utf8.encode(docId);
  if (id.byteLength > 0xffff) throw new Error(`document identifier too long: ${id.byteLength} bytes`);
  if (id.byteLength >> 8 === VOICE_FRAME_KIND) {
    throw new Error(`a document identifier of ${id.byteLength} bytes cannot be framed (256-511 bytes read as voice)`);
  }
  const frame = new Uint8Array(2 + id.byteLength + update.byteLength);
  frame[0] = id.byteLength >> 8;
  frame[1] = id.byteLength & 0xff;
  frame.set(id, 2);
  frame.set(update, 2 + id.byteLength);
  return frame;
}

// --- Voice frames: 0x01, u16 BE header length H, H bytes JSON header, PCM16.

/** The header fields a received voice frame keeps. */
export interface VoiceHeader {
  s: string;
  n: number;
  u: string;
  f?: 1;
  fmt?: string;
  sr?: number;
  m?: string;
  c?: string;
}

/** What a talker sends; the server adds `u` (and `m`, `c`) when it relays. */
export interface OutgoingVoiceHeader {
  s: string;
  n: number;
  fmt?: string;
  sr?: number;
  f?: number;
}

export interface VoiceFrame {
  header: VoiceHeader;
  /** A copy of the PCM bytes behind the header. */
  audio: Uint8Array;
}

const isNonEmptyString = (v: unknown): v is string => typeof v === "string" && v.length > 0;
const isPlainObject = (v: unknown): v is Record<string, unknown> =>
  typeof v === "object" && v !== null && !Array.isArray(v);

// Only the known fields survive, so a relayed header cannot smuggle others in.
export function voiceHeaderOf(raw: unknown): VoiceHeader | null {
  if (!isPlainObject(raw)) return null;
  const { s, n, u } = raw;
  if (!isNonEmptyString(s) || !isNonEmptyString(u)) return null;
  if (typeof n !== "number" || !Number.isInteger(n) || n < 0) return null;
  const header: VoiceHeader = { s, n, u };
  if (raw.f === 1) header.f = 1;
  if (typeof raw.fmt === "string") header.fmt = raw.fmt;
  if (typeof raw.sr === "number") header.sr = raw.sr;
  if (typeof raw.m === "string") header.m = raw.m;
  if (typeof raw.c === "string") header.c = raw.c;
  return header;
}

export function decodeVoiceFrame(bytes: Uint8Array): VoiceFrame | null {
  if (bytes.byteLength < 3 || bytes[0] !== VOICE_FRAME_KIND) return null;
  const headerLength = (bytes[1] << 8) | bytes[2];
  if (bytes.byteLength < 3 + headerLength) return null;
  let raw: unknown;
  try {
    raw = JSON.parse(utf8Lenient.decode(bytes.subarray(3, 3 + headerLength)));
  } catch {
    return null;
  }
  const header = voiceHeaderOf(raw);
  if (!header) return null;
  return { header, audio: bytes.slice(3 + headerLength) };
}

/** The frame, or null when the header cannot be serialised or is 65,536 bytes or more. */
export function encodeVoiceFrame(header: object, audio: Uint8Array): Uint8Array | null {
  let json: string | undefined;
  try {
    json = JSON.stringify(header);
  } catch {
    return null;
  }
  if (json === undefined) return null;
  const head = utf8.encode(json);
  if (head.byteLength >= VOICE_HEADER_LIMIT) return null;
  const frame = new Uint8Array(3 + head.byteLength + audio.byteLength);
  frame[0] = VOICE_FRAME_KIND;
  frame[1] = head.byteLength >> 8;
  frame[2] = head.byteLength & 0xff;
  frame.set(head, 3);
  frame.set(audio, 3 + head.byteLength);
  return frame;
}

// --- Binary messages: byte 0 alone tells voice (1) from a document frame.

export type BinaryFrame = ({ kind: "voice" } & VoiceFrame) | ({ kind: "doc" } & DocFrame);

/** The bytes of a binary message, or null when it is neither a buffer nor a view of one. */
export function bytesOf(data: unknown): Uint8Array | null {
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

export function decodeBinaryFrame(bytes: Uint8Array): BinaryFrame | null {
  if (bytes[0] === VOICE_FRAME_KIND) {
    const voice = decodeVoiceFrame(bytes);
    return voice && { kind: "voice", ...voice };
  }
  const doc = decodeDocFrame(bytes);
  return doc && { kind: "doc", ...doc };
}

// --- Text messages.

export interface RemotePresence {
  userId: string;
  docId: string | null;
  name: string;
  color: string;
  status: string;
}

export interface LocalPresence {
  docId: string | null;
  name: string;
  color: string;
  status: string;
}

export type ServerMessage =
  | { t: "ready"; empty: string[]; emptyTruncated: boolean }
  | { t: "drop"; docId: string }
  | { t: "reauth" }
  | { t: "pong" }
  | { t: "registry" }
  | { t: "member"; name: string }
  | { t: "presence"; presence: RemotePresence }
  | { t: "err"; message: string };

/** A server text frame after its checks, or null for anything to ignore. */
export function parseServerMessage(text: string): ServerMessage | null {
  let msg: unknown;
  try {
    msg = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isPlainObject(msg)) return null;
  switch (msg.t) {
    case "ready": {
      const empty = Array.isArray(msg.empty) ? msg.empty.filter(isNonEmptyString) : [];
      return { t: "ready", empty, emptyTruncated: msg.emptyTruncated === true };
    }
    case "drop":
      return typeof msg.docId === "string" ? { t: "drop", docId: msg.docId } : null;
    case "reauth":
      return { t: "reauth" };
    case "pong":
      return { t: "pong" };
    case "registry":
      return { t: "registry" };
    case "member":
      return typeof msg.name === "string" ? { t: "member", name: msg.name } : null;
    case "presence": {
      const { userId, docId, name, color, status } = msg;
      if (typeof userId !== "string" || typeof name !== "string") return null;
      if (typeof color !== "string" || typeof status !== "string") return null;
      // The key must be there: a missing docId is not "viewing nothing".
      if (!("docId" in msg) || (docId !== null && typeof docId !== "string")) return null;
      return { t: "presence", presence: { userId, docId, name, color, status } };
    }
    case "err":
      return typeof msg.message === "string" ? { t: "err", message: msg.message } : null;
    default:
      return null;
  }
}

/** Document identifier → state vector in standard Base64 with padding. */
export type Manifest = Record<string, string>;

export function buildHello(token: string, manifest: Manifest, priority: string[], origin: string): string {
  return JSON.stringify({ t: "hello", token, manifest, priority, origin, caps: ["voice"] });
}

// The keep-alive probe; a server that knows it answers "pong".
export function buildPing(): string {
  return JSON.stringify({ t: "ping" });
}

export function buildPresence(p: LocalPresence): string {
  return JSON.stringify({ t: "presence", docId: p.docId, name: p.name, color: p.color, status: p.status });
}

// Null state vectors are left out. fromEntries keeps an identifier such as
// "__proto__" as an ordinary key.
export function buildManifest(entries: Array<[string, Uint8Array | null]>): Manifest {
  return Object.fromEntries(
    entries.filter((e): e is [string, Uint8Array] => e[1] !== null).map(([id, sv]) => [id, toBase64(sv)]),
  );
}
