import { describe, expect, it } from "vitest";
import { relativeTime } from "./relativeTime";

const NOW = Date.UTC(2026, 0, 15, 12, 0, 0);
const S = 1000;
const M = 60 * S;
const H = 60 * M;

describe("relativeTime", () => {
  it.each([
    [0, "just now"],
    [44 * S, "just now"],
    [44 * S + 999, "just now"],
    [-5 * M, "just now"],
    [45 * S, "1m ago"],
    [119 * S, "1m ago"],
    [120 * S, "2m ago"],
    [59 * M + 59 * S, "59m ago"],
    [60 * M, "1h ago"],
    [24 * H - 1, "23h ago"],
    [24 * H, "1d ago"],
    [49 * H, "2d ago"],
    [400 * 24 * H, "400d ago"],
  ])("%d ms ago reads %j", (ago, text) => {
    expect(relativeTime(NOW - ago, NOW)).toBe(text);
  });

  it.each([
    [new Date(NOW - 3 * H).toISOString(), "3h ago"],
    ["not a date", "—"],
    ["", "—"],
    [null, "—"],
    [undefined, "—"],
    [Number.NaN, "—"],
  ])("reads %j as %j", (then, text) => {
    expect(relativeTime(then, NOW)).toBe(text);
  });
});
