import { act, cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BANNER_FADE_MS, BannerSlot } from "./BannerSlot";
import { preferReducedMotion } from "./testing";

preferReducedMotion();
beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const slot = (show: boolean, text = "Saved") => (
  <BannerSlot show={show} className="note-banner" role="status">
    {text}
  </BannerSlot>
);
const banner = () => document.querySelector(".banner-slot > .banner.note-banner");

describe("BannerSlot", () => {
  it("a banner shown at the first render is there at once, unanimated", () => {
    render(slot(true));
    expect(banner()?.getAttribute("role")).toBe("status");
    expect((document.querySelector(".banner-slot") as HTMLElement).style.overflow).toBe("");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("closing keeps the last content until the slot has closed, then removes it", () => {
    const { rerender } = render(slot(true, "Kept"));
    rerender(slot(false, "Other"));
    expect(banner()?.textContent).toBe("Kept");
    act(() => void vi.advanceTimersByTime(BANNER_FADE_MS - 1));
    expect(banner()).not.toBeNull();
    act(() => void vi.advanceTimersByTime(1));
    expect(document.querySelector(".banner-slot")).toBeNull();
  });

  it("a banner that comes later opens, and one shown again while closing stays", () => {
    const { rerender } = render(slot(false));
    expect(document.querySelector(".banner-slot")).toBeNull();
    rerender(slot(true, "First"));
    expect(banner()?.textContent).toBe("First");
    act(() => void vi.advanceTimersByTime(BANNER_FADE_MS));
    rerender(slot(false));
    act(() => void vi.advanceTimersByTime(BANNER_FADE_MS / 2));
    rerender(slot(true, "Again"));
    act(() => void vi.advanceTimersByTime(BANNER_FADE_MS * 3));
    expect(banner()?.textContent).toBe("Again");
  });
});
