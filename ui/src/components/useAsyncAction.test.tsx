import { act, cleanup, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useAsyncAction } from "./useAsyncAction";

function deferred<T = void>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

describe("useAsyncAction", () => {
  it.each([
    // finishes after, spinner shown at the end of the run?
    [0, false],
    [139, false],
    [140, true],
    [500, true],
  ])("an action taking %d ms shows the spinner: %s", async (ms, shown) => {
    const d = deferred();
    const { result } = renderHook(() => useAsyncAction(() => d.promise));
    let runDone!: Promise<unknown>;
    act(() => {
      runDone = result.current.run();
    });
    expect(result.current.phase).toBe("pending");
    expect(result.current.showPending).toBe(false);
    if (ms > 0) advance(ms);
    expect(result.current.showPending).toBe(shown);
    await act(async () => {
      d.resolve();
      await runDone;
    });
    expect(result.current.phase).toBe("idle");
    expect(result.current.showPending).toBe(false);
    // No late timer brings the spinner back.
    advance(1000);
    expect(result.current.showPending).toBe(false);
  });

  it("ignores a second run while the first is in flight", async () => {
    const d = deferred<string>();
    const action = vi.fn((_x: number) => d.promise);
    const { result } = renderHook(() => useAsyncAction(action));
    let first!: Promise<string | undefined>;
    let second!: Promise<string | undefined>;
    act(() => {
      first = result.current.run(1);
      second = result.current.run(2);
    });
    expect(await second).toBeUndefined();
    await act(async () => d.resolve("ok"));
    expect(await first).toBe("ok");
    expect(action).toHaveBeenCalledTimes(1);
    expect(action).toHaveBeenCalledWith(1);
    // Free again once the first run is over.
    await act(async () => {
      await result.current.run(3);
    });
    expect(action).toHaveBeenCalledTimes(2);
  });

  it("with confirm shows done for 900 ms, then idle", async () => {
    const { result } = renderHook(() => useAsyncAction(async () => 7, { confirm: true }));
    await act(async () => {
      expect(await result.current.run()).toBe(7);
    });
    expect(result.current.phase).toBe("done");
    expect(result.current.done).toBe(true);
    advance(899);
    expect(result.current.done).toBe(true);
    advance(1);
    expect(result.current.phase).toBe("idle");
  });

  it("a failure sets the error phase and is rethrown; with swallow it is not", async () => {
    const boom = new Error("boom");
    const loud = renderHook(() => useAsyncAction(async () => Promise.reject(boom)));
    await act(async () => {
      await expect(loud.result.current.run()).rejects.toBe(boom);
    });
    expect(loud.result.current.phase).toBe("error");
    expect(loud.result.current.error).toBe(boom);

    const quiet = renderHook(() => useAsyncAction(async () => Promise.reject(boom), { swallow: true }));
    await act(async () => {
      await expect(quiet.result.current.run()).resolves.toBeUndefined();
    });
    expect(quiet.result.current.error).toBe(boom);

    act(() => quiet.result.current.reset());
    expect(quiet.result.current.phase).toBe("idle");
    expect(quiet.result.current.error).toBeNull();
  });

  it("rethrows to the caller after the component unmounted, unless swallowed", async () => {
    for (const swallow of [false, true]) {
      const d = deferred();
      const { result, unmount } = renderHook(() => useAsyncAction(() => d.promise, { swallow }));
      let run!: Promise<unknown>;
      act(() => {
        run = result.current.run();
      });
      unmount();
      d.reject(new Error("late"));
      if (swallow) await expect(run).resolves.toBeUndefined();
      else await expect(run).rejects.toThrow("late");
    }
  });

  it("after unmount a success changes nothing and no timer fires", async () => {
    const d = deferred();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const { result, unmount } = renderHook(() => useAsyncAction(() => d.promise, { confirm: true }));
    let run!: Promise<unknown>;
    act(() => {
      run = result.current.run();
    });
    unmount();
    d.resolve();
    await run;
    vi.advanceTimersByTime(2000);
    expect(vi.getTimerCount()).toBe(0);
    expect(errors).not.toHaveBeenCalled();
    errors.mockRestore();
  });
});
