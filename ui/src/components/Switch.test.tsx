import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Switch } from "./Switch";

afterEach(cleanup);

describe("Switch", () => {
  it("reports the new state and shows it", () => {
    const seen: boolean[] = [];
    function Host() {
      const [on, setOn] = useState(false);
      return (
        <Switch
          checked={on}
          onChange={(v) => {
            seen.push(v);
            setOn(v);
          }}
          ariaLabel="Sync this vault"
          title="Sync"
        />
      );
    }
    const { container } = render(<Host />);
    const input = screen.getByRole("checkbox", { name: "Sync this vault" });
    const root = container.firstElementChild!;
    expect(root.className).toBe("switch");
    expect(root.getAttribute("title")).toBe("Sync");
    fireEvent.click(input);
    expect(seen).toEqual([true]);
    expect(root.className).toBe("switch on");
    fireEvent.click(input);
    expect(seen).toEqual([true, false]);
    expect(root.className).toBe("switch");
    expect(root.querySelector(".switch-track")?.getAttribute("aria-hidden")).toBe("true");
    expect(root.querySelector(".switch-track .switch-knob")).not.toBeNull();
  });

  it("a disabled switch is marked and does not change", () => {
    const onChange = vi.fn();
    const { container } = render(<Switch checked onChange={onChange} disabled />);
    expect(container.firstElementChild!.className).toBe("switch on is-disabled");
    const input = screen.getByRole("checkbox") as HTMLInputElement;
    expect(input.disabled).toBe(true);
    fireEvent.click(input);
    expect(onChange).not.toHaveBeenCalled();
  });
});
