import { describe, expect, it } from "vitest";
import { ApiError } from "../../server/apiError";
import { errorCode, failureReason, isClientError, retryWithBackoff, sleepUnlessAborted } from "./retry";

// fn that fails `failures` times with the given errors (cycled), then answers "done".
function flaky(errors: unknown[], failures: number) {
  let calls = 0;
  const fn = async () => {
    calls++;
    if (calls <= failures) throw errors[(calls - 1) % errors.length];
    return "done";
  };
  return { fn, calls: () => calls };
}

describe("retryWithBackoff", () => {
  it.each([
    // failures, attempts option, ok, calls, sleeps
    [0, undefined, true, 1, []],
    [1, undefined, true, 2, [400]],
    [2, undefined, true, 3, [400, 800]],
    [3, undefined, false, 3, [400, 800]],
    [5, 5, false, 5, [400, 800, 1600, 3200]],
    [9, 6, false, 6, [400, 800, 1600, 3200, 5000]],
    [1, 0, false, 1, []],
  ])("%i failures with attempts %s: ok %s after %i calls, sleeping %j at random 1", async (failures, attempts, ok, calls, sleeps) => {
    const slept: number[] = [];
    const f = flaky([new Error("boom")], failures);
    const result = await retryWithBackoff(f.fn, {
      attempts,
      random: () => 1,
      sleep: async (ms) => void slept.push(ms),
    });
    expect(result.ok).toBe(ok);
    expect(f.calls()).toBe(calls);
    expect(slept).toEqual(sleeps);
    if (!result.ok) expect(result).toMatchObject({ terminal: true, attempts: calls, error: new Error("boom") });
    else expect(result.value).toBe("done");
  });

  it("jitter halves the delay at random 0", async () => {
    const slept: number[] = [];
    await retryWithBackoff(flaky([new Error("x")], 2).fn, { random: () => 0, sleep: async (ms) => void slept.push(ms) });
    expect(slept).toEqual([200, 400]);
  });

  it("a terminal error ends at once", async () => {
    const f = flaky([new ApiError(409, "taken")], 5);
    const slept: number[] = [];
    const result = await retryWithBackoff(f.fn, { isTerminal: isClientError, sleep: async (ms) => void slept.push(ms) });
    expect(result).toMatchObject({ ok: false, attempts: 1 });
    expect(slept).toEqual([]);
  });

  it("a server error is retried under isClientError", async () => {
    const f = flaky([new ApiError(503, "busy")], 2);
    const result = await retryWithBackoff(f.fn, { isTerminal: isClientError, sleep: async () => {} });
    expect(result).toEqual({ ok: true, value: "done" });
  });

  it("shouldStop before the first attempt runs nothing and says so", async () => {
    const f = flaky([], 0);
    const result = await retryWithBackoff(f.fn, { shouldStop: () => true });
    expect(f.calls()).toBe(0);
    expect(result).toMatchObject({ ok: false, attempts: 0, terminal: true });
    expect((result as { error: Error }).error.message).toBe("no attempt ran");
  });

  it("shouldStop between attempts returns the last error", async () => {
    let stop = false;
    const f = flaky([new Error("first")], 5);
    const result = await retryWithBackoff(f.fn, { shouldStop: () => stop, sleep: async () => void (stop = true) });
    expect(f.calls()).toBe(1);
    expect(result).toMatchObject({ ok: false, attempts: 1, error: new Error("first") });
  });

  it("an abort ends the sleep at once and starts no further attempt", async () => {
    const abandon = new AbortController();
    const f = flaky([new Error("down")], 5);
    const result = retryWithBackoff(async () => {
      const answer = f.fn();
      // aborted while the first failure goes to sleep for a minute
      queueMicrotask(() => abandon.abort());
      return answer;
    }, { baseMs: 60_000, maxMs: 60_000, signal: abandon.signal });
    const outcome = await Promise.race([result, sleepUnlessAborted(2_000).then(() => "still asleep")]);
    expect(outcome).toMatchObject({ ok: false, attempts: 1, error: new Error("down") });
    expect(f.calls()).toBe(1);
  });

  it("an aborted signal runs nothing", async () => {
    const f = flaky([], 0);
    const result = await retryWithBackoff(f.fn, { signal: AbortSignal.abort() });
    expect([f.calls(), result.ok]).toEqual([0, false]);
  });
});

describe("failure readers", () => {
  it.each([
    [new ApiError(409, "conflict", { code: "doc_id_conflict" }), "409: conflict", "doc_id_conflict", true],
    [new ApiError(403, "forbidden", { code: "root_frozen", detail: 1 }), "403: forbidden", "root_frozen", true],
    [new ApiError(400, "bad", { code: 7 }), "400: bad", null, true],
    [new ApiError(499, "edge", "code"), "499: edge", null, true],
    [new ApiError(500, "down", { code: "internal" }), "500: down", "internal", false],
    [new ApiError(399, "odd"), "399: odd", null, false],
    [new ApiError(0, "unexpected answer", null), "0: unexpected answer", null, false],
    [new Error("network down"), "network down", null, false],
    ["plain text", "plain text", null, false],
    [42, "42", null, false],
  ])("%s", (error, reason, code, client) => {
    expect(failureReason(error)).toBe(reason);
    expect(errorCode(error)).toBe(code);
    expect(isClientError(error)).toBe(client);
  });
});
