import { describe, expect, it } from "vitest";
import { bytesToBase64 } from "./bytes";

describe("bytes as base64 for the core", () => {
  it.each([
    ["nothing", 0],
    ["one byte", 1],
    ["two bytes", 2],
    ["a slice exactly", 0x8000],
    ["more than one slice, unpadded remainder", 0x8000 * 3 + 7],
  ])("%s", (_label, length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 131 + 7) & 255);
    const { base64 } = bytesToBase64(bytes);
    expect(base64).toBe(Buffer.from(bytes).toString("base64"));
    expect(Buffer.from(base64, "base64").equals(Buffer.from(bytes))).toBe(true);
  });
});
