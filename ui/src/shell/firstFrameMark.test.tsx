import { cleanup, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useFirstFrameMark } from "./firstFrameMark";

function View({ shown = true }: { shown?: boolean }) {
  useFirstFrameMark("test:first-frame", shown);
  return <div />;
}

const marks = () => performance.getEntriesByName("test:first-frame");

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout"] });
  performance.clearMarks("test:first-frame");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useFirstFrameMark", () => {
  it("marks once the first frame showing the view is done, not inside it, and only once per page", () => {
    render(<View />);
    expect(marks()).toHaveLength(0);
    vi.advanceTimersToNextFrame();
    // the frame's own callbacks ran; the frame is drawn after them
    expect(marks()).toHaveLength(0);
    vi.advanceTimersByTime(1);
    expect(marks()).toHaveLength(1);
    cleanup();
    render(<View />);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(20);
    expect(marks()).toHaveLength(1);
  });

  it("waits until the view is shown, and leaves no mark when it goes before its frame", () => {
    const { rerender, unmount } = render(<View shown={false} />);
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(20);
    expect(marks()).toHaveLength(0);
    rerender(<View shown />);
    unmount();
    vi.advanceTimersToNextFrame();
    vi.advanceTimersByTime(20);
    expect(marks()).toHaveLength(0);
  });
});
