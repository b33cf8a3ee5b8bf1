import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { initialFields, useApp } from "../store";
import { ActivityStatusTab } from "./ActivityStatusTab";
import { MemberRoleSelect } from "./MemberRoleSelect";
import { MentionChimeRow } from "./MentionChimeRow";

const fresh = useApp.getState();
afterEach(() => {
  cleanup();
  act(() => useApp.setState({ ...fresh, ...initialFields("") }, true));
});

describe("account settings tabs", () => {
  it("Activity status offers the four statuses in order and chooses one", () => {
    const setActivityStatus = vi.fn();
    act(() => useApp.setState({ activityStatus: "away", setActivityStatus }));
    render(<ActivityStatusTab />);
    const items = screen.getAllByRole("radio");
    expect(items.map((i) => [i.textContent, i.getAttribute("aria-checked")])).toEqual([
      ["OnlineActive and available", "false"],
      ["AwayNot at the keyboard right now✓", "true"],
      ["BusyPlease do not disturb", "false"],
      ["InvisibleAppear offline to teammates", "false"],
    ]);
    expect(items[2]!.querySelector(".status-dot")!.className).toBe("status-dot busy");
    act(() => fireEvent.click(items[3]!));
    expect(setActivityStatus).toHaveBeenCalledWith("invisible");
  });

  it("the mention chime switch follows the store and calls setMentionSound", () => {
    const setMentionSound = vi.fn();
    act(() => useApp.setState({ mentionSound: true, setMentionSound }));
    render(<MentionChimeRow />);
    const toggle = screen.getByRole("checkbox", { name: "Mention chime" }) as HTMLInputElement;
    expect(toggle.checked).toBe(true);
    act(() => fireEvent.click(toggle));
    expect(setMentionSound).toHaveBeenCalledWith(false);
  });

  it.each([
    ["pill", "member-role admin role-trigger"],
    ["field", "member-role admin role-field-trigger"],
  ] as const)("the %s role picker offers member and admin only", (variant, classes) => {
    const onSelect = vi.fn();
    render(<MemberRoleSelect value="admin" onSelect={onSelect} variant={variant} ariaLabel="Change role of Bo" />);
    const trigger = screen.getByRole("button", { name: "Change role of Bo" });
    expect(trigger.className).toBe(classes);
    act(() => fireEvent.click(trigger));
    const options = screen.getAllByRole("menuitemradio").map((o) => o.textContent);
    expect(options).toEqual(["member", "✓admin"]);
    act(() => fireEvent.click(screen.getAllByRole("menuitemradio")[0]!));
    expect(onSelect).toHaveBeenCalledWith("member");
  });
});
