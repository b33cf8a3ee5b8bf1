import { act, cleanup, render } from "@testing-library/react";
import { keyframes } from "motion";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Aurora } from "./Aurora";
import { AMBIENT_STEP_MS, BLOBS, blobPose, easeInOut } from "./aurora";

// The loop as the animation library ran it before: each value through its
// keyframes, every leg eased in and out.
function libraryPose(blob: (typeof BLOBS)[number], seconds: number) {
  const at = (values: number[]) =>
    keyframes({ keyframes: values, duration: blob.periodS * 1000, ease: "easeInOut" }).next((seconds % blob.periodS) * 1000).value;
  return { x: at([0, blob.a, -0.6 * blob.a, 0]), y: at([0, -blob.b, 0.5 * blob.b, 0]), scale: at([1, 1.12, 0.94, 1]) };
}

describe("blobPose", () => {
  it.each(BLOBS.map((blob, i) => [i + 1, blob] as const))("blob %i follows the library's eased loop over its whole period", (_, blob) => {
    for (let s = 0; s < blob.periodS; s += blob.periodS / 97) {
      const ours = blobPose(blob, s);
      const theirs = libraryPose(blob, s);
      expect(ours.x).toBeCloseTo(theirs.x, 3);
      expect(ours.y).toBeCloseTo(theirs.y, 3);
      expect(ours.scale).toBeCloseTo(theirs.scale, 5);
    }
  });

  it.each([
    ["rest at the start", 0, { x: 0, y: 0, scale: 1 }],
    ["first turn at a third", 26 / 3, { x: 60, y: -40, scale: 1.12 }],
    ["halfway along the first leg", 26 / 6, { x: 30, y: -20, scale: 1.06 }],
    ["second turn at two thirds", 52 / 3, { x: -36, y: 20, scale: 0.94 }],
    ["back at rest after one period", 26, { x: 0, y: 0, scale: 1 }],
    ["the second lap repeats the first", 26 + 26 / 3, { x: 60, y: -40, scale: 1.12 }],
  ])("%s", (_, seconds, pose) => {
    const p = blobPose(BLOBS[0], seconds);
    expect(p.x).toBeCloseTo(pose.x, 6);
    expect(p.y).toBeCloseTo(pose.y, 6);
    expect(p.scale).toBeCloseTo(pose.scale, 6);
  });

  it("eases in and out: slow at both ends of a leg, symmetric about its middle", () => {
    expect(easeInOut(0.1)).toBeLessThan(0.05);
    expect(easeInOut(0.9)).toBeGreaterThan(0.95);
    expect(easeInOut(0.3) + easeInOut(0.7)).toBeCloseTo(1, 6);
  });
});

describe("Aurora", () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const transforms = () => [...document.querySelectorAll<HTMLElement>(".aurora-blob")].map((b) => b.style.transform);

  it("draws the three blobs and moves them only once per step", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    render(<Aurora />);
    expect([...document.querySelectorAll(".aurora-blob")].map((b) => b.className)).toEqual(["aurora-blob a1", "aurora-blob a2", "aurora-blob a3"]);
    expect(document.querySelector(".aurora")?.getAttribute("aria-hidden")).toBe("true");
    // frames between steps change nothing
    act(() => void vi.advanceTimersByTime(AMBIENT_STEP_MS - 20));
    expect(transforms()).toEqual(["", "", ""]);
    act(() => void vi.advanceTimersByTime(40));
    const first = transforms();
    expect(first.every((t) => t.startsWith("translate("))).toBe(true);
    act(() => void vi.advanceTimersByTime(AMBIENT_STEP_MS / 2));
    expect(transforms()).toEqual(first);
    act(() => void vi.advanceTimersByTime(5000));
    expect(transforms()).not.toEqual(first);
  });

  it("stops stepping once it is gone", () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"] });
    const { unmount } = render(<Aurora />);
    act(() => void vi.advanceTimersByTime(AMBIENT_STEP_MS * 3));
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
