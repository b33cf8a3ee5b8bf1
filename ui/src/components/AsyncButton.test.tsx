import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AsyncButton } from "./AsyncButton";

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function deferred() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("AsyncButton", () => {
  it("a fast action shows no spinner; a slow one shows it after 140 ms and marks the button busy", async () => {
    const d = deferred();
    render(
      <AsyncButton className="primary" onClick={() => d.promise}>
        Save
      </AsyncButton>,
    );
    const button = screen.getByRole("button");
    fireEvent.click(button);
    expect(button).toHaveProperty("disabled", true);
    expect(button.getAttribute("aria-busy")).toBe("true");
    act(() => vi.advanceTimersByTime(139));
    expect(button.querySelector(".spinner")).toBeNull();
    expect(button.className).toBe("async-btn primary");
    act(() => vi.advanceTimersByTime(1));
    expect(button.className).toBe("async-btn primary is-busy");
    // On a primary button the spinner uses the on-accent tone.
    expect(button.querySelector(".spinner")?.className).toBe("spinner spinner-xs spinner-on-accent");
    expect(button.querySelector(".async-btn-label")?.textContent).toBe("Save");
    await act(async () => d.resolve());
    expect(button.querySelector(".spinner")).toBeNull();
    expect(button).toHaveProperty("disabled", false);
    expect(button.hasAttribute("aria-busy")).toBe(false);
  });

  it("ignores a second click while running, and calls onClick without the event", async () => {
    const d = deferred();
    const onClick = vi.fn((..._args: unknown[]) => d.promise);
    render(<AsyncButton onClick={onClick}>Go</AsyncButton>);
    const button = screen.getByRole("button");
    fireEvent.click(button);
    // Disabled buttons swallow clicks anyway; the hook's own guard is what
    // stops a click that lands before the re-render.
    button.removeAttribute("disabled");
    fireEvent.click(button);
    await act(async () => d.resolve());
    expect(onClick).toHaveBeenCalledTimes(1);
    expect(onClick.mock.calls[0]).toEqual([]);
  });

  it("swallows a failure and returns to its normal look", async () => {
    const onClick = vi.fn(async () => {
      throw new Error("nope");
    });
    render(<AsyncButton onClick={onClick}>Go</AsyncButton>);
    const button = screen.getByRole("button");
    await act(async () => fireEvent.click(button));
    expect(onClick).toHaveBeenCalled();
    expect(button.className).toBe("async-btn");
    expect(button).toHaveProperty("disabled", false);
  });

  it("with confirm and replaceLabel shows only the checkmark while done", async () => {
    render(
      <AsyncButton confirm replaceLabel onClick={async () => {}} spinnerTone="accent">
        Copy
      </AsyncButton>,
    );
    const button = screen.getByRole("button");
    await act(async () => fireEvent.click(button));
    expect(button.className).toBe("async-btn is-done");
    expect(button.querySelector(".checkmark")).not.toBeNull();
    expect(button.querySelector(".async-btn-label")).toBeNull();
    act(() => vi.advanceTimersByTime(900));
    expect(button.querySelector(".checkmark")).toBeNull();
    expect(button.querySelector(".async-btn-label")?.textContent).toBe("Copy");
  });

  it("forwards its reference and other properties, and honours disabled", () => {
    const ref = createRef<HTMLButtonElement>();
    const onClick = vi.fn(async () => {});
    render(
      <AsyncButton ref={ref} onClick={onClick} disabled title="Send" type="submit">
        Send
      </AsyncButton>,
    );
    const button = screen.getByRole("button");
    expect(ref.current).toBe(button);
    expect(button.getAttribute("title")).toBe("Send");
    expect(button.getAttribute("type")).toBe("submit");
    expect(button).toHaveProperty("disabled", true);
  });
});
