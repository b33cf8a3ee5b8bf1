import { describe, expect, it } from "vitest";
import { steppedMedian } from "./steppedMedian.mjs";

describe("the median of whole-millisecond readings", () => {
  it.each([
    // readings, median within the step
    [[5, 5, 5, 5], 5],
    [[5, 5, 5, 6], 4.5 + 2 / 3],
    [[5, 6, 6, 6], 5.5 + 1 / 3],
    [[4, 5, 5, 6], 5],
    [[1, 1, 2, 2], 1.5],
    [[7], 7],
    [[3, 9, 100], 9],
  ])("%j gives %d", (xs, m) => {
    expect(steppedMedian(xs)).toBeCloseTo(m, 12);
  });

  it("follows a duration between two steps, where the plain median sticks to one", () => {
    // 5.3 ms read off a clock of whole milliseconds: 5 seven times in ten, 6 three times
    const readings = [...Array(70).fill(5), ...Array(30).fill(6)];
    const m = steppedMedian(readings);
    expect(m).toBeGreaterThan(5.15);
    expect(m).toBeLessThan(5.35);
    expect(steppedMedian([...Array(30).fill(5), ...Array(70).fill(6)])).toBeGreaterThan(5.65);
  });

  it("has no median without samples", () => {
    expect(steppedMedian([])).toBeNaN();
  });
});
