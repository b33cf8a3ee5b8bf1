import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RoleSelect, type RoleOption } from "./RoleSelect";

const OPTIONS: RoleOption[] = [
  { value: "viewer", label: "viewer", hint: "Can read" },
  { value: "editor", label: "editor" },
  { value: "admin", label: "admin", hint: "Can manage members" },
];

function rect(r: { left: number; top: number; width: number; height: number }): DOMRect {
  return { ...r, x: r.left, y: r.top, right: r.left + r.width, bottom: r.top + r.height, toJSON: () => r } as DOMRect;
}

beforeEach(() => {
  // Trigger at 200..300 x 80..100; the menu measures 150 x 120; window 800 x 600.
  vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
    if (this.getAttribute("role") === "menu") return rect({ left: 0, top: 0, width: 150, height: 120 });
    return rect({ left: 200, top: 80, width: 100, height: 20 });
  });
  Object.assign(window, { innerWidth: 800, innerHeight: 600 });
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function setup(props: Partial<Parameters<typeof RoleSelect>[0]> = {}) {
  const onSelect = vi.fn();
  const outer = vi.fn();
  render(
    <div onClick={outer}>
      <RoleSelect value="editor" options={OPTIONS} onSelect={onSelect} ariaLabel="Role of Ada" triggerClassName="role-trigger" menuClassName="member-role-menu" {...props} />
    </div>,
  );
  const trigger = screen.getByRole("button", { name: "Role of Ada" });
  return { onSelect, outer, trigger };
}

describe("RoleSelect", () => {
  it("shows the current label, opens a placed menu at the end of the body, and keeps clicks to itself", () => {
    const { trigger, outer } = setup();
    expect(trigger.className).toBe("role-trigger");
    expect(trigger.getAttribute("aria-haspopup")).toBe("menu");
    expect(trigger.getAttribute("aria-expanded")).toBe("false");
    expect(trigger.querySelector(".role-trigger-label")?.textContent).toBe("editor");
    expect(trigger.querySelector(".role-caret")?.getAttribute("aria-hidden")).toBe("true");

    fireEvent.click(trigger);
    expect(outer).not.toHaveBeenCalled();
    expect(trigger.getAttribute("aria-expanded")).toBe("true");
    const menu = screen.getByRole("menu");
    expect(menu.parentElement).toBe(document.body);
    expect(menu.className).toBe("context-menu role-menu menu-portal member-role-menu");
    // Right edges aligned, 6 px below the trigger.
    expect([menu.style.left, menu.style.top, menu.style.maxHeight, menu.style.visibility]).toEqual(["150px", "106px", "584px", ""]);

    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((i) => [i.getAttribute("aria-checked"), i.className, i.querySelector(".menu-tick")?.textContent])).toEqual([
      ["false", "menu-item", ""],
      ["true", "menu-item is-on", "✓"],
      ["false", "menu-item", ""],
    ]);
    expect(items[0].querySelector(".menu-option-hint")?.textContent).toBe("Can read");
    expect(items[1].querySelector(".menu-option-hint")).toBeNull();
  });

  it("opens upwards when the menu does not fit below the trigger", () => {
    vi.mocked(Element.prototype.getBoundingClientRect).mockImplementation(function (this: Element) {
      if (this.getAttribute("role") === "menu") return rect({ left: 0, top: 0, width: 150, height: 120 });
      return rect({ left: 200, top: 540, width: 100, height: 20 });
    });
    const { trigger } = setup();
    fireEvent.click(trigger);
    expect(screen.getByRole("menu").style.top).toBe(`${540 - 6 - 120}px`);
  });

  it.each([
    ["the current role", "editor", false],
    ["another role", "admin", true],
  ])("choosing %s closes the menu; onSelect only for a change", (_name, label, called) => {
    const { trigger, onSelect, outer } = setup();
    fireEvent.click(trigger);
    fireEvent.click(screen.getByRole("menuitemradio", { name: new RegExp(`^${label}`) }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(onSelect.mock.calls).toEqual(called ? [[label]] : []);
    expect(outer).not.toHaveBeenCalled();
  });

  it.each([
    ["a press outside", () => fireEvent.mouseDown(document.body)],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" })],
    ["a window resize", () => fireEvent(window, new Event("resize"))],
    ["a scroll anywhere", () => fireEvent.scroll(document.body)],
    ["the trigger again", () => fireEvent.click(screen.getByRole("button", { name: "Role of Ada" }))],
  ])("closes on %s", (_name, act_) => {
    const { trigger } = setup();
    fireEvent.click(trigger);
    expect(screen.queryByRole("menu")).not.toBeNull();
    act(() => act_());
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("stays open on a press inside the menu", () => {
    const { trigger } = setup();
    fireEvent.click(trigger);
    fireEvent.mouseDown(screen.getByRole("menu"));
    expect(screen.queryByRole("menu")).not.toBeNull();
  });

  it("shows a value no option matches as it is, and a disabled trigger does nothing", () => {
    const { trigger } = setup({ value: "owner", disabled: true });
    expect(trigger.querySelector(".role-trigger-label")?.textContent).toBe("owner");
    fireEvent.click(trigger);
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
