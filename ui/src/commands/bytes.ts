// Byte payloads cross the command channel as JSON arrays of numbers, or, from
// the page to the core, as {"base64": text}: the core reads a long text far
// faster than an array of that many numbers (a long note's first document).

export function bytesToNumbers(bytes: Uint8Array): number[] {
  return Array.from(bytes);
}

export function numbersToBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  return new Uint8Array(0);
}

export interface Base64Bytes {
  base64: string;
}

// Encodes in slices: a spread of a whole large array into fromCharCode would
// pass more arguments than the engine takes.
export function bytesToBase64(bytes: Uint8Array): Base64Bytes {
  const SLICE = 0x8000;
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += SLICE) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE) as unknown as number[]));
  }
  return { base64: btoa(parts.join("")) };
}
