// Which attachment paths a pass may use, from either side: a server blob's
// path is written on this disk, and a local path goes to the server in a
// header. A path is refused with its reason, and nothing is written for it.
import { MAX_SERVER_PATH_LENGTH, RESERVED_SEGMENTS } from "../core/paths";

// The longest name one folder entry may have on the common file systems, in
// bytes of UTF-8 (a Japanese name reaches it at 85 characters).
export const MAX_NAME_BYTES = 255;

// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;
// A lone surrogate has no UTF-8 form; U+FFFD stands where a decoder met
// bytes that were not UTF-8.
function isUtf8Text(s: string): boolean {
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c === 0xfffd || (c >= 0xdc00 && c <= 0xdfff)) return false;
    if (c >= 0xd800 && c <= 0xdbff) {
      const next = s.charCodeAt(i + 1);
      if (!(next >= 0xdc00 && next <= 0xdfff)) return false;
      i++;
    }
  }
  return true;
}

const utf8Length = (s: string) => new TextEncoder().encode(s).length;

export function attachmentPathRefusal(path: unknown): string | null {
  if (typeof path !== "string" || path === "") return "the path is empty";
  if (!isUtf8Text(path)) return "the path is not valid UTF-8";
  if (path.length > MAX_SERVER_PATH_LENGTH) return "the path is too long";
  if (CONTROL.test(path)) return "the path holds a control character";
  if (path.includes("\\")) return "the path holds a backslash";
  if (path.startsWith("/")) return "the path is absolute";
  const segments = path.split("/");
  if (segments[0] !== "attachments" || segments.length < 2) return "the path is not under attachments/";
  for (const segment of segments.slice(1)) {
    if (segment === "") return "the path has an empty name";
    if (segment === "." || segment === "..") return "the path climbs out of its folder";
    if (segment.startsWith(".") || RESERVED_SEGMENTS.has(segment)) return `the path holds the ignored name "${segment}"`;
    if (utf8Length(segment) > MAX_NAME_BYTES) return "a name in the path is too long";
  }
  return null;
}
