import { describe, expect, it } from "vitest";
import { compareVersions } from "./versions";

describe("compareVersions", () => {
  it.each([
    ["1.2.3", "1.2.3", 0],
    [" v1.2 ", "1.2.0", 0],
    ["1.10.0", "1.9.9", 1],
    ["0.1.11", "V0.2", -1],
    ["1.0.0", "1.0.0-rc.1", 1],
    ["1.0.0-beta", "1.0.0-alpha", 1],
    ["1.0.0-rc-2", "1.0.0-rc-2", 0],
    ["1.x", "1.0", NaN],
    ["1..2", "1.0.2", NaN],
    ["unknown", "1.0", NaN],
  ])("%j vs %j → %d", (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });
});
