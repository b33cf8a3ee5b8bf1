import { describe, expect, it } from "vitest";
import { threeWayMerge } from "./threeWayMerge";

describe("threeWayMerge", () => {
  it.each([
    // base, ours (unsaved), theirs (the file now), merged
    ["abc", "abc", "abXc", "abXc"],
    ["abc", "aYbc", "abc", "aYbc"],
    ["line1\nline2\n", "line1 mine\nline2\n", "line1\nline2 theirs\n", "line1 mine\nline2 theirs\n"],
    // both insert at one point: both kept, ours first
    ["ab", "aXb", "aYb", "aXYb"],
    // an insertion right after a stretch the other side replaced
    ["hello world", "hello world!", "hello there", "hello there!"],
    // both made the same change
    ["abc", "aZc", "aZc", "aZc"],
    // the outside program deleted what we did not touch
    ["one two three", "one two three four", "one three", "one three four"],
  ])("%j + %j + %j → %j", (base, ours, theirs, merged) => {
    expect(threeWayMerge(base, ours, theirs)).toBe(merged);
  });

  it("keeps both sides when they rewrite the same words", () => {
    const merged = threeWayMerge("the cat sat", "the dog sat", "the cow sat");
    expect(merged).toContain("dog");
    expect(merged).toContain("cow");
    expect(merged.startsWith("the ")).toBe(true);
    expect(merged.endsWith(" sat")).toBe(true);
  });
});
