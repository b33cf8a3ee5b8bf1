import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { waitForNotePath } from "./waitForNotePath";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

async function settleAfter(ms: number, wait: Promise<string | null>) {
  let result: string | null | undefined;
  void wait.then((r) => (result = r));
  await vi.advanceTimersByTimeAsync(ms);
  return result;
}

describe("waitForNotePath", () => {
  it("answers as soon as the path is known", async () => {
    let path: string | null = null;
    const wait = waitForNotePath("d", { pathFor: () => path, isBusy: () => false });
    await vi.advanceTimersByTimeAsync(900);
    path = "n.md";
    expect(await settleAfter(300, wait)).toBe("n.md");
  });

  it("gives up after 20 s when not busy", async () => {
    const wait = waitForNotePath("d", { pathFor: () => null, isBusy: () => false });
    expect(await settleAfter(19_800, wait)).toBeUndefined();
    expect(await settleAfter(600, wait)).toBeNull();
  });

  it("keeps going up to 90 s while busy", async () => {
    const wait = waitForNotePath("d", { pathFor: () => null, isBusy: () => true });
    expect(await settleAfter(60_000, wait)).toBeUndefined();
    expect(await settleAfter(30_600, wait)).toBeNull();
  });
});
