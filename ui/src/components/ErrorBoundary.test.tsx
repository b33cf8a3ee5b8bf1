import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { ErrorBoundary, resetKeysChanged } from "./ErrorBoundary";

let broken = true;
function Graph() {
  if (broken) throw new Error("layout worker died");
  return <p>graph drawn</p>;
}

let consoleError: MockInstance<typeof console.error>;
beforeEach(() => {
  broken = true;
  consoleError = vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  consoleError.mockRestore();
});

describe("resetKeysChanged", () => {
  const doc = { id: 1 };
  it.each([
    [undefined, undefined, false],
    [[], [], false],
    [["a", 1], ["a", 1], false],
    [[doc], [doc], false],
    [[Number.NaN], [Number.NaN], false],
    [[doc], [{ id: 1 }], true],
    [["a"], ["b"], true],
    [["a"], ["a", "b"], true],
    [[true], [], true],
    [undefined, [false], true],
  ])("%j → %j changed: %s", (prev, next, changed) => {
    expect(resetKeysChanged(prev, next)).toBe(changed);
  });
});

describe("ErrorBoundary", () => {
  it("shows the card with the label and message, logs it, and reports it", () => {
    const onError = vi.fn();
    render(
      <ErrorBoundary label="Graph view" onError={onError}>
        <Graph />
      </ErrorBoundary>,
    );
    const card = screen.getByRole("alert");
    expect(card.className).toBe("error-boundary");
    expect(card.querySelector(".error-boundary-card strong")?.textContent).toBe("Graph view hit an error");
    expect(card.querySelector("p.muted")?.textContent).toBe("layout worker died");
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onError.mock.calls[0][0]).toBeInstanceOf(Error);
    const logged = consoleError.mock.calls.find((c) => c[0] === "[ErrorBoundary Graph view]");
    expect(logged?.[1]).toBeInstanceOf(Error);
    expect(typeof logged?.[2]).toBe("string");
  });

  it("says Something without a label and logs a bare tag", () => {
    render(
      <ErrorBoundary>
        <Graph />
      </ErrorBoundary>,
    );
    expect(screen.getByText("Something hit an error")).toBeTruthy();
    expect(consoleError.mock.calls.some((c) => c[0] === "[ErrorBoundary]")).toBe(true);
  });

  it("shows the children again when a reset key changes, not on a re-render with the same keys", () => {
    const doc = { id: "a" };
    const { rerender } = render(
      <ErrorBoundary label="Version history" resetKeys={[doc]}>
        <Graph />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("alert")).toBeTruthy();
    broken = false;
    rerender(
      <ErrorBoundary label="Version history" resetKeys={[doc]}>
        <Graph />
      </ErrorBoundary>,
    );
    expect(screen.queryByText("graph drawn")).toBeNull();
    rerender(
      <ErrorBoundary label="Version history" resetKeys={[{ id: "b" }]}>
        <Graph />
      </ErrorBoundary>,
    );
    expect(screen.getByText("graph drawn")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Try again resets; a child that still fails shows the card again", () => {
    render(
      <ErrorBoundary label="Account">
        <Graph />
      </ErrorBoundary>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("Account hit an error")).toBeTruthy();
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("graph drawn")).toBeTruthy();
  });

  it("uses the fallback with the error and a reset function", () => {
    render(
      <ErrorBoundary
        fallback={(error, reset) => (
          <button type="button" onClick={reset}>
            {(error as Error).message} — retry
          </button>
        )}
      >
        <Graph />
      </ErrorBoundary>,
    );
    broken = false;
    fireEvent.click(screen.getByRole("button", { name: "layout worker died — retry" }));
    expect(screen.getByText("graph drawn")).toBeTruthy();
  });
});
