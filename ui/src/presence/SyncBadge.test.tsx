import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { SyncBadge } from "./SyncBadge";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const props = { status: "synced", enabled: true, lastSyncedAt: null, pending: false };

describe("SyncBadge", () => {
  it("an error run with a retry action is a Sync now button that calls it", () => {
    const onRetry = vi.fn();
    render(<SyncBadge {...props} progress={{ phase: "error", done: 1, total: 3, failed: 2 }} onRetry={onRetry} />);
    const button = screen.getByRole("button", { name: /2 not synced/ });
    expect(button.className).toBe("sync-badge sync-badge-retry error");
    expect(button.title).toBe("Click to sync now");
    expect(button.textContent).toContain("Sync now");
    fireEvent.click(button);
    expect(onRetry).toHaveBeenCalledTimes(1);
  });

  it("an active run shows a filled progress bar and the tooltip, never the retry button", () => {
    const { container } = render(<SyncBadge {...props} progress={{ phase: "uploading", done: 3, total: 10, failed: 4 }} onRetry={() => {}} />);
    expect(screen.queryByRole("button")).toBeNull();
    const badge = container.querySelector(".sync-badge")!;
    expect(badge.getAttribute("title")).toBe("3 of 10 notes · 30%");
    expect(badge.querySelector(".sync-progress.determinate .sync-progress-fill")?.getAttribute("style")).toContain("width: 30%");
  });

  it.each([
    [{ status: "read-only" }, ".sync-lock", "sync-badge read-only"],
    [{}, ".checkmark", "sync-badge synced"],
    [{ pending: true }, ".sync-progress:not(.determinate)", "sync-badge synced pending"],
    [{ status: "connecting" }, ".sync-progress", "sync-badge connecting"],
    [{ status: "offline", enabled: false }, ".sync-dot", "sync-badge offline"],
  ])("%j has the icon %s", (over, icon, className) => {
    const { container } = render(<SyncBadge {...props} {...over} />);
    const badge = container.querySelector(".sync-badge")!;
    expect(badge.className).toBe(className);
    expect(badge.querySelector(icon)).not.toBeNull();
  });

  it("refreshes the relative time every 30 seconds while synced", () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    render(<SyncBadge {...props} lastSyncedAt={1_000_000 - 30_000} />);
    expect(screen.getByText("Synced · just now")).toBeTruthy();
    act(() => vi.advanceTimersByTime(30_000));
    expect(screen.getByText("Synced · 1m ago")).toBeTruthy();
  });
});
