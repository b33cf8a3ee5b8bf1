// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FACE_MS, useFaceSwitch } from "./faceSwitch";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

const faces = (reduced: boolean) =>
  renderHook(({ target }: { target: string }) => useFaceSwitch(target, reduced), { initialProps: { target: "actions" } });

describe("useFaceSwitch", () => {
  it("the first face is simply there; a new one waits until the old one has left", () => {
    const { result, rerender } = faces(false);
    expect(result.current).toEqual({ face: "actions", phase: "still" });
    rerender({ target: "new" });
    expect(result.current).toEqual({ face: "actions", phase: "leave" });
    act(() => void vi.advanceTimersByTime(FACE_MS - 1));
    expect(result.current.face).toBe("actions");
    act(() => void vi.advanceTimersByTime(1));
    expect(result.current).toEqual({ face: "new", phase: "enter" });
  });

  it("changes while a face leaves end on the face asked for last, shown once", () => {
    const { result, rerender } = faces(false);
    rerender({ target: "new" });
    act(() => void vi.advanceTimersByTime(FACE_MS / 2));
    rerender({ target: "join" });
    rerender({ target: "landing" });
    expect(result.current).toEqual({ face: "actions", phase: "leave" });
    act(() => void vi.advanceTimersByTime(FACE_MS / 2));
    expect(result.current).toEqual({ face: "landing", phase: "enter" });
    act(() => void vi.advanceTimersByTime(FACE_MS * 3));
    expect(result.current).toEqual({ face: "landing", phase: "enter" });
  });

  it("with reduced motion the new face is there at once", () => {
    const { result, rerender } = faces(true);
    rerender({ target: "join" });
    expect(result.current).toEqual({ face: "join", phase: "still" });
    expect(vi.getTimerCount()).toBe(0);
  });
});
