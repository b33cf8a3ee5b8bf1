import { describe, expect, it } from "vitest";
import { trashStamp } from "./trashStamp";

describe("trashStamp", () => {
  it.each([
    [Date.UTC(2026, 2, 1, 9, 5, 7, 123), "2026-03-01T09-05-07-123Z"],
    [Date.UTC(1999, 11, 31, 23, 59, 59, 999), "1999-12-31T23-59-59-999Z"],
    [Date.UTC(2026, 0, 1, 0, 0, 0, 0), "2026-01-01T00-00-00-000Z"],
  ])("%s is %s, a name the trash command accepts", (ms, stamp) => {
    const s = trashStamp(new Date(ms));
    expect(s).toBe(stamp);
    expect(s).toMatch(/^[A-Za-z0-9][A-Za-z0-9_-]*$/);
  });
});
