import { describe, expect, it } from "vitest";
import { retryAfterRun } from "./runRetry";

describe("when a run that left notes behind is tried again", () => {
  it.each([
    // tries so far, pushed, waiting, random, next tries, delay
    [0, 0, 10, 1, 1, 2_000],
    [0, 0, 10, 0, 1, 1_000],
    [1, 0, 10, 1, 2, 4_000],
    [4, 0, 3, 1, 5, 32_000],
    [5, 0, 3, 1, 6, 60_000],
    [12, 0, 3, 0, 13, 30_000],
    // a run that got any note through starts again from the shortest delay
    [6, 1, 9, 1, 1, 2_000],
    // nothing waits: no retry, and a success still resets the count
    [3, 0, 0, 1, 3, null],
    [3, 5, 0, 1, 0, null],
  ])("after %i tries, %i pushed and %i waiting (random %d): %i tries, retry in %s ms", (attempt, pushed, waiting, random, tries, delayMs) => {
    expect(retryAfterRun(attempt, { pushed, waiting }, () => random)).toEqual({ attempt: tries, delayMs });
  });
});
