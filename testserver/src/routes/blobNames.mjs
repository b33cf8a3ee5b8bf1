// The names a blob upload carries in its headers. Header values reach Node as
// one character per byte. A name that is not plain ASCII comes as an RFC 8187
// extended value ("UTF-8''" and percent-encoded UTF-8); from older clients it
// comes raw: Latin-1 from a client that sends each character as a byte, or
// UTF-8 bytes from one that sends the name's UTF-8, which is told by the bytes
// decoding as UTF-8 with at least one character above U+007F.
import { isSafePath } from '../store.mjs';

// The longest name one folder entry may have on the common file systems.
export const MAX_SEGMENT_BYTES = 255;

const utf8 = new TextDecoder('utf-8', { fatal: true });
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f\u007f]/;
const EXTENDED = /^utf-8''/i;

// {value} or {error}: the header's text as the client meant it.
export function decodeNameHeader(raw) {
  if (typeof raw !== 'string') return { error: 'is missing' };
  if (EXTENDED.test(raw)) {
    try {
      return { value: decodeURIComponent(raw.replace(EXTENDED, '')) };
    } catch {
      return { error: 'is not valid percent-encoded UTF-8' };
    }
  }
  const bytes = Buffer.from(raw, 'latin1');
  if (bytes.every((b) => b < 0x80)) return { value: raw };
  try {
    return { value: utf8.decode(bytes) };
  } catch {
    return { value: raw };
  }
}

const segmentFits = (s) => !s.startsWith('.') && Buffer.byteLength(s, 'utf8') <= MAX_SEGMENT_BYTES;

// null, or why a decoded path cannot name an attachment.
export function blobPathRefusal(path) {
  if (!isSafePath(path) || CONTROL.test(path)) return 'must be a relative path without "..", "\\" or control characters';
  const segments = path.split('/');
  if (segments[0] !== 'attachments' || segments.length < 2) return 'must name a file under attachments/';
  if (!segments.every(segmentFits)) return 'has a hidden or over-long name';
  return null;
}

export function fileNameRefusal(name) {
  if (name === '' || name.includes('/') || name.includes('\\') || CONTROL.test(name)) return 'must be a plain file name';
  if (Buffer.byteLength(name, 'utf8') > MAX_SEGMENT_BYTES) return 'is too long';
  return null;
}
