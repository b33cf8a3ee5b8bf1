import { describe, expect, it } from "vitest";
import { compareVersions, isNewer } from "./version";

describe("compareVersions", () => {
  it.each([
    ["v1.2", "1.2.0", 0],
    ["V1.2.0", " 1.2 ", 0],
    ["1.2.0-rc.1", "1.2.0", -1],
    ["1.2.0", "1.2.0-rc.1", 1],
    ["1.2.0-beta.10", "1.2.0-beta.9", -1],
    ["1.2.0-beta.2", "1.2.0-beta.2", 0],
    ["1.2.0-rc-2", "1.2.0-rc-10", 1], // the label keeps its later dashes
    ["1.10.0", "1.9.0", 1],
    ["2", "1.99.99", 1],
    ["1.2.3rc", "1.2.3", 0], // only the leading digits count
    ["0.1.11", "0.1.12", -1],
  ])("%s against %s is %d", (a, b, want) => {
    expect(Math.sign(compareVersions(a, b)!)).toBe(want);
  });

  it.each([
    ["1.x.0", "1.0.0"],
    ["latest", "1.0.0"],
    ["1.0.0", ""],
  ])("%s against %s has no result and is never newer", (a, b) => {
    expect(compareVersions(a, b)).toBeNull();
    expect(isNewer(a, b)).toBe(false);
    expect(isNewer(b, a)).toBe(false);
  });
});
