import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import "../testing/quietCancelledAnimations";
import { toastMotion } from "./toastMotion";
import { dismissToast, getToasts, showToast } from "./toastStore";
import { ToastViewport } from "./ToastViewport";

const ids = () => getToasts().map((t) => t.id);
const advance = (ms: number) => act(() => vi.advanceTimersByTime(ms));

beforeEach(() => {
  vi.useFakeTimers();
  for (const t of getToasts()) dismissToast(t.id);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("ToastViewport", () => {
  it("shows each toast with its tone, role, dot, text and close button", () => {
    showToast("Saved");
    showToast("Could not save", "error");
    showToast("Heads up", "neutral");
    const { container } = render(<ToastViewport />);
    const shown = [...container.querySelectorAll(".toast-viewport > .toast")];
    expect(shown.map((el) => [el.className, el.getAttribute("role"), el.querySelector(".toast-text")?.textContent])).toEqual([
      ["toast toast-success", "status", "Saved"],
      ["toast toast-error", "alert", "Could not save"],
      ["toast toast-neutral", "status", "Heads up"],
    ]);
    const first = shown[0];
    expect(first.querySelector(".toast-dot")?.getAttribute("aria-hidden")).toBe("true");
    const close = first.querySelector(".toast-close")!;
    expect(close.getAttribute("aria-label")).toBe("Dismiss");
    expect(close.textContent).toBe("×");
  });

  it("the close button dismisses its toast", () => {
    const keep = showToast("Keep");
    const gone = showToast("Go away", "error");
    render(<ToastViewport />);
    fireEvent.click(screen.getByText("Go away").parentElement!.querySelector(".toast-close")!);
    expect(ids()).toEqual([keep]);
    expect(ids()).not.toContain(gone);
  });

  it("a timed toast leaves after 4200 ms; an error never leaves on its own", () => {
    render(
      <StrictMode>
        <ToastViewport />
      </StrictMode>,
    );
    let timed = 0;
    let error = 0;
    act(() => {
      timed = showToast("Copied");
      error = showToast("Sync failed", "error");
    });
    advance(4100);
    expect(ids()).toEqual([timed, error]);
    advance(100);
    expect(ids()).toEqual([error]);
    advance(10 * 60 * 1000);
    expect(ids()).toEqual([error]);
  });

  it("hovering the stack pauses every countdown; after leaving, 300 ms left means gone 300 ms later", () => {
    const { container } = render(<ToastViewport />);
    let a = 0;
    act(() => {
      a = showToast("First");
    });
    advance(2000);
    let b = 0;
    act(() => {
      b = showToast("Second", "neutral");
    });
    advance(1900); // "First" has 300 ms left, "Second" 2300 ms
    const viewport = container.querySelector(".toast-viewport")!;
    fireEvent.mouseEnter(viewport);
    advance(60_000);
    expect(ids()).toEqual([a, b]);
    fireEvent.mouseLeave(viewport);
    advance(200);
    expect(ids()).toEqual([a, b]);
    advance(100);
    expect(ids()).toEqual([b]);
    advance(1900);
    expect(ids()).toEqual([b]);
    advance(100);
    expect(ids()).toEqual([]);
  });

  it("a toast raised while no viewport is mounted waits, then gets its full time", () => {
    const waiting = showToast("Vault created");
    advance(30_000);
    expect(ids()).toEqual([waiting]);
    render(<ToastViewport />);
    expect(screen.getByText("Vault created")).toBeTruthy();
    advance(4100);
    expect(ids()).toEqual([waiting]);
    advance(100);
    expect(ids()).toEqual([]);
  });

  it("a burst of toasts shows the newest four and keeps an error among them", () => {
    const { container } = render(<ToastViewport />);
    let error = 0;
    act(() => {
      error = showToast("Could not reach the server", "error");
      for (let i = 0; i < 100; i++) showToast(`Note ${i} saved`);
    });
    // One render for the whole burst: the toasts evicted within it never mount.
    const texts = [...container.querySelectorAll(".toast .toast-text")].map((el) => el.textContent);
    expect(ids()[0]).toBe(error);
    expect(texts).toEqual(["Could not reach the server", "Note 97 saved", "Note 98 saved", "Note 99 saved"]);
  });
});

describe("toast motion", () => {
  it.each([
    [true, ["opacity"], { duration: 0.12 }, false],
    [false, ["opacity", "x", "scale"], { type: "spring", stiffness: 420, damping: 32 }, true],
  ])("reduced motion %s animates %j", (reduced, keys, transition, layout) => {
    const look = toastMotion(reduced);
    expect(Object.keys(look.initial)).toEqual(keys);
    expect(Object.keys(look.exit)).toEqual(keys);
    expect(look.transition).toEqual(transition);
    expect(look.layout).toBe(layout);
    if (!reduced) expect(look.initial).toEqual({ opacity: 0, x: 24, scale: 0.96 });
  });
});
