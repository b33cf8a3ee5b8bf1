import { describe, expect, it } from "vitest";
import {
  OFFLINE_COLOR,
  PRESENCE_COLORS,
  fnv1a32,
  isAvailableTone,
  presenceColor,
  presenceTone,
  presenceUser,
} from "./presence";

describe("fnv1a32", () => {
  it.each([
    ["", 2166136261],
    ["a", 0xe40c292c],
    ["abc", 440920331],
    ["foobar", 0xbf9cf968],
  ])("hashes %j to %d", (text, hash) => {
    expect(fnv1a32(text)).toBe(hash);
  });

  it("hashes UTF-16 code units, not UTF-8 bytes", () => {
    // "é" is one unit (0xe9); in UTF-8 it would be the two bytes c3 a9.
    const oneUnit = Math.imul(2166136261 ^ 0xe9, 16777619) >>> 0;
    expect(fnv1a32("é")).toBe(oneUnit);
    // An astral character is two surrogate units.
    let h = 2166136261;
    for (const unit of [0xd83d, 0xde00]) h = Math.imul(h ^ unit, 16777619) >>> 0;
    expect(fnv1a32("😀")).toBe(h);
  });

  it("stays unsigned for hashes above 2^31", () => {
    expect(fnv1a32("a")).toBeGreaterThan(2 ** 31);
  });
});

describe("presenceColor", () => {
  it.each([
    ["", "#6366f1"],
    [undefined, "#6366f1"],
    [null, "#6366f1"],
    ["abc", "#ec4899"],
    ["a", PRESENCE_COLORS[0xe40c292c % 12]],
  ])("of %j is %s", (id, colour) => {
    expect(presenceColor(id)).toBe(colour);
  });

  it("spreads ids over all twelve colours", () => {
    const seen = new Set<string>();
    for (let i = 0; i < 500; i++) seen.add(presenceColor(`user-${i}`));
    expect(seen.size).toBe(12);
  });
});

describe("presence records and tones", () => {
  it("carries a status only when one was given", () => {
    expect(presenceUser("abc", "Ada")).toEqual({ id: "abc", name: "Ada", color: "#ec4899" });
    expect(presenceUser("abc", "Ada", "away")).toEqual({ id: "abc", name: "Ada", color: "#ec4899", status: "away" });
  });

  it.each([
    ["online", "online", true],
    ["away", "away", false],
    ["busy", "busy", true],
    ["invisible", "offline", false],
    [undefined, "online", true],
    ["something-else", "online", true],
  ] as const)("status %j is tone %s (available: %s)", (status, tone, available) => {
    expect(presenceTone(status)).toBe(tone);
    expect(isAvailableTone(presenceTone(status))).toBe(available);
  });

  it("has a grey for unavailable users", () => {
    expect(OFFLINE_COLOR).toBe("#94a3b8");
  });
});
