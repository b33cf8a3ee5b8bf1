// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  buildHello,
  buildManifest,
  buildPresence,
  bytesOf,
  decodeBinaryFrame,
  decodeDocFrame,
  encodeDocFrame,
  encodeVoiceFrame,
  parseServerMessage,
  toBase64,
} from "./vaultSyncFrames";

const DOC = "0f1e2d3c-4b5a-4968-8776-655443322110";
const utf8 = (s: string) => new TextEncoder().encode(s);
const bytes = (...b: number[]) => new Uint8Array(b);

// A voice frame around raw header bytes, so broken headers can be framed too.
function rawVoice(header: Uint8Array, audio: Uint8Array = new Uint8Array()): Uint8Array {
  const frame = new Uint8Array(3 + header.byteLength + audio.byteLength);
  frame.set([1, header.byteLength >> 8, header.byteLength & 0xff]);
  frame.set(header, 3);
  frame.set(audio, 3 + header.byteLength);
  return frame;
}
const voice = (header: object, audio?: Uint8Array) => rawVoice(utf8(JSON.stringify(header)), audio);

describe("binary frames", () => {
  const idBytes = utf8(DOC);
  it.each<[string, Uint8Array, unknown]>([
    ["a document frame of exactly 2 + L bytes carries an empty update", bytes(0, 36, ...idBytes), { kind: "doc", docId: DOC, update: bytes() }],
    ["a document frame with an update", bytes(0, 36, ...idBytes, 7, 8), { kind: "doc", docId: DOC, update: bytes(7, 8) }],
    ["zero bytes", bytes(), null],
    ["one byte", bytes(0), null],
    ["a declared identifier length past the end", bytes(0, 37, ...idBytes), null],
    ["malformed UTF-8 in the identifier decodes leniently", bytes(0, 2, 0xff, 0x41), { kind: "doc", docId: "\ufffdA", update: bytes() }],
    ["voice with audio", voice({ s: "k1-abc", n: 0, u: "u1", fmt: "pcm16", sr: 16000 }, bytes(1, 2, 3, 4)),
      { kind: "voice", header: { s: "k1-abc", n: 0, u: "u1", fmt: "pcm16", sr: 16000 }, audio: bytes(1, 2, 3, 4) }],
    ["voice with f = 1 keeps it, unknown keys go", voice({ s: "a", n: 3, u: "u1", f: 1, m: "Ann", c: "#fff", x: 9 }),
      { kind: "voice", header: { s: "a", n: 3, u: "u1", f: 1, m: "Ann", c: "#fff" }, audio: bytes() }],
    ["voice with f = 2 is accepted without f", voice({ s: "a", n: 3, u: "u1", f: 2 }), { kind: "voice", header: { s: "a", n: 3, u: "u1" }, audio: bytes() }],
    ["voice with mistyped optional fields keeps none of them", voice({ s: "a", n: 0, u: "u", fmt: 1, sr: "16000", m: null, c: 2 }),
      { kind: "voice", header: { s: "a", n: 0, u: "u" }, audio: bytes() }],
    ["voice without u", voice({ s: "a", n: 0 }), null],
    ["voice with an empty u", voice({ s: "a", n: 0, u: "" }), null],
    ["voice with an empty s", voice({ s: "", n: 0, u: "u1" }), null],
    ["voice with n = -1", voice({ s: "a", n: -1, u: "u1" }), null],
    ["voice with n = 1.5", voice({ s: "a", n: 1.5, u: "u1" }), null],
    ["voice with n as a string", voice({ s: "a", n: "0", u: "u1" }), null],
    ["voice with a header that is not JSON", rawVoice(utf8("{not json")), null],
    ["voice with a JSON array header", rawVoice(utf8("[1]")), null],
    ["voice shorter than 3 bytes", bytes(1, 0), null],
    ["voice whose header length passes the end", bytes(1, 0, 9, 0x7b, 0x7d), null],
  ])("%s", (_name, frame, expected) => {
    expect(decodeBinaryFrame(frame)).toEqual(expected);
  });

  it("a 256-511-byte identifier cannot be a document frame: byte 0 is 1 and it reads as voice", () => {
    const id = "x".repeat(300);
    expect(() => encodeDocFrame(id, bytes(1))).toThrow(/256-511/);
    const forced = new Uint8Array(2 + 300);
    forced.set([300 >> 8, 300 & 0xff]);
    forced.set(utf8(id), 2);
    expect(decodeBinaryFrame(forced)).toBeNull();
  });

  it("the encoder and decoder agree, and the update is a copy of the socket's bytes", () => {
    const wire = encodeDocFrame(DOC, bytes(5, 6, 7));
    const decoded = decodeDocFrame(wire)!;
    expect(decoded).toEqual({ docId: DOC, update: bytes(5, 6, 7) });
    wire[wire.length - 1] = 0;
    expect(decoded.update).toEqual(bytes(5, 6, 7));
    expect(decodeDocFrame(encodeDocFrame("y".repeat(600), bytes()))!.docId).toBe("y".repeat(600));
  });

  it("a view into a larger buffer is read at its own offset", () => {
    const pool = new Uint8Array([9, 9, ...encodeDocFrame("ab", bytes(4)), 9]);
    const view = bytesOf(pool.subarray(2, pool.length - 1))!;
    expect(decodeDocFrame(view)).toEqual({ docId: "ab", update: bytes(4) });
    expect(bytesOf("text")).toBeNull();
    expect(bytesOf(new ArrayBuffer(2))).toEqual(bytes(0, 0));
  });
});

describe("voice encoding", () => {
  it("frames the header as UTF-8 JSON and appends the audio", () => {
    const frame = encodeVoiceFrame({ s: "k-1", n: 0, fmt: "pcm16", sr: 16000 }, bytes(1, 2))!;
    const decoded = decodeBinaryFrame(frame);
    // Without u the receiver drops it; the header bytes are still exact.
    expect(decoded).toBeNull();
    const head = JSON.stringify({ s: "k-1", n: 0, fmt: "pcm16", sr: 16000 });
    expect(Array.from(frame.subarray(0, 3))).toEqual([1, head.length >> 8, head.length & 0xff]);
    expect(new TextDecoder().decode(frame.subarray(3, 3 + head.length))).toBe(head);
    expect(Array.from(frame.subarray(3 + head.length))).toEqual([1, 2]);
  });

  it.each([
    ["65,535 bytes fits", 65_535, true],
    ["65,536 bytes is refused", 65_536, false],
  ])("a header of %s", (_name, size, fits) => {
    const pad = size - JSON.stringify({ s: "", n: 0 }).length;
    const header = { s: "é".repeat(pad / 2) + "a".repeat(pad % 2), n: 0 };
    expect(new TextEncoder().encode(JSON.stringify(header)).byteLength).toBe(size);
    expect(encodeVoiceFrame(header, bytes()) !== null).toBe(fits);
  });

  it("a header that cannot be serialised gives no frame", () => {
    const loop: Record<string, unknown> = { s: "a", n: 0 };
    loop.self = loop;
    expect(encodeVoiceFrame(loop, bytes())).toBeNull();
  });
});

describe("server text messages", () => {
  it.each<[string, string, unknown]>([
    ["ready filters empty to its non-empty strings", `{"t":"ready","empty":["",3,"${DOC}",null]}`, { t: "ready", empty: [DOC], emptyTruncated: false }],
    ["ready with an empty list", `{"t":"ready","empty":[]}`, { t: "ready", empty: [], emptyTruncated: false }],
    ["ready without empty", `{"t":"ready"}`, { t: "ready", empty: [], emptyTruncated: false }],
    ["ready with empty that is not an array", `{"t":"ready","empty":"${DOC}"}`, { t: "ready", empty: [], emptyTruncated: false }],
    ["ready with emptyTruncated true", `{"t":"ready","empty":["a"],"emptyTruncated":true}`, { t: "ready", empty: ["a"], emptyTruncated: true }],
    ["ready with emptyTruncated as a string counts false", `{"t":"ready","emptyTruncated":"true"}`, { t: "ready", empty: [], emptyTruncated: false }],
    ["drop", `{"t":"drop","docId":"${DOC}"}`, { t: "drop", docId: DOC }],
    ["drop without a string docId", `{"t":"drop","docId":5}`, null],
    ["reauth", `{"t":"reauth"}`, { t: "reauth" }],
    ["registry", `{"t":"registry","extra":1}`, { t: "registry" }],
    ["member", `{"t":"member","name":"Ann"}`, { t: "member", name: "Ann" }],
    ["member without a name", `{"t":"member"}`, null],
    ["presence with a docId", `{"t":"presence","userId":"u1","docId":"${DOC}","name":"Ann","color":"#f00","status":"online"}`,
      { t: "presence", presence: { userId: "u1", docId: DOC, name: "Ann", color: "#f00", status: "online" } }],
    ["presence with docId null is delivered with null", `{"t":"presence","userId":"u1","docId":null,"name":"Ann","color":"#f00","status":"away"}`,
      { t: "presence", presence: { userId: "u1", docId: null, name: "Ann", color: "#f00", status: "away" } }],
    ["presence without a docId key", `{"t":"presence","userId":"u1","name":"Ann","color":"#f00","status":"away"}`, null],
    ["presence with a numeric docId", `{"t":"presence","userId":"u1","docId":1,"name":"Ann","color":"#f00","status":"away"}`, null],
    ["presence without a userId", `{"t":"presence","docId":null,"name":"Ann","color":"#f00","status":"away"}`, null],
    ["presence with a numeric status", `{"t":"presence","userId":"u1","docId":null,"name":"Ann","color":"#f00","status":1}`, null],
    ["err", `{"t":"err","message":"unauthorized"}`, { t: "err", message: "unauthorized" }],
    ["err without a message", `{"t":"err"}`, null],
    ["text that is not JSON", `ready`, null],
    ["JSON that is not an object", `["ready"]`, null],
    ["JSON null", `null`, null],
    ["an unknown t", `{"t":"hello"}`, null],
    ["no t", `{"empty":[]}`, null],
  ])("%s", (_name, text, expected) => {
    expect(parseServerMessage(text)).toEqual(expected);
  });
});

describe("client messages", () => {
  it("the hello carries its fields in order and always caps [\"voice\"]", () => {
    expect(buildHello("tok", { [DOC]: "AQI=" }, [DOC], "origin-1")).toBe(
      `{"t":"hello","token":"tok","manifest":{"${DOC}":"AQI="},"priority":["${DOC}"],"origin":"origin-1","caps":["voice"]}`,
    );
  });

  it("presence carries docId, name, color and status in order", () => {
    expect(buildPresence({ status: "busy", color: "#0f0", name: "Bo", docId: null })).toBe(
      `{"t":"presence","docId":null,"name":"Bo","color":"#0f0","status":"busy"}`,
    );
  });

  it("the manifest leaves out null state vectors and pads its Base64", () => {
    const manifest = buildManifest([["a", bytes(1)], ["b", null], ["__proto__", bytes(1, 2)], ["c", bytes(1, 2, 3)]]);
    expect(JSON.stringify(manifest)).toBe(`{"a":"AQ==","__proto__":"AQI=","c":"AQID"}`);
  });

  it("Base64 of a large buffer matches Node's", () => {
    const big = new Uint8Array(200_000).map((_, i) => (i * 31) & 0xff);
    expect(toBase64(big)).toBe(Buffer.from(big).toString("base64"));
    expect(toBase64(bytes())).toBe("");
  });
});
