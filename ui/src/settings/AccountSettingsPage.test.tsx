import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { installFakeCore } from "../testkit";
import { ACCOUNT_PANELS, type AccountPanels } from "./accountPanels";
import { AccountSettingsPage } from "./AccountSettingsPage";

const SESSION = {
  user: { id: "u1", name: "Ada Lovelace", email: "ada@example.org", image: null },
  activeOrganizationId: null,
};

// A body for every tab, so the page's own rules decide what shows.
const body = (text: string) => () => <p>{text}</p>;
const EVERY_PANEL: AccountPanels = {
  profile: body("profile body"),
  status: body("status body"),
  appearance: body("appearance body"),
  notifications: body("notifications body"),
  connection: body("connection body"),
  about: body("about body"),
};

const navItems = () =>
  within(screen.getByRole("menu", { name: "Account sections" }))
    .getAllByRole("menuitem")
    .map((b) => b.textContent);
const shownSection = () => {
  const section = document.querySelector(".settings-content")!;
  return [section.getAttribute("aria-label"), section.querySelector(".settings-section-title")?.textContent];
};
const title = () => document.querySelector(".settings-title")?.textContent;

beforeEach(() => {
  installFakeCore({ "plugin:app|version": "0.1.11", read_legal_notices: { license: "L", notice: "N", fontLicense: "F" } });
});
afterEach(() => {
  cleanup();
  act(() => useApp.setState({ session: null }));
});

describe("account settings page", () => {
  it("signed out shows only Connection and About, opens on Connection and is titled Connection", () => {
    render(<AccountSettingsPage onClose={() => {}} panels={EVERY_PANEL} />);
    expect(document.querySelector(".settings-eyebrow")?.textContent).toBe("Account settings");
    expect(title()).toBe("Connection");
    expect(navItems()).toEqual(["Connection", "About"]);
    expect(shownSection()).toEqual(["Connection", "Connection"]);
    expect(screen.getByText("connection body")).toBeTruthy();
    expect(screen.getByRole("menuitem", { name: "Connection" }).className).toContain("active");
    // the navigation's items are menu items, the selected one "active"
    expect(screen.getByRole("menuitem", { name: "Connection" }).classList.contains("menu-item")).toBe(true);
  });

  it("signed in shows all six, opens on Profile and is titled with the name", () => {
    act(() => useApp.setState({ session: SESSION }));
    render(<AccountSettingsPage onClose={() => {}} panels={EVERY_PANEL} />);
    expect(title()).toBe("Ada Lovelace");
    expect(navItems()).toEqual(["Profile", "Activity status", "Appearance", "Notifications", "Connection", "About"]);
    expect(shownSection()).toEqual(["Profile", "Profile"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Notifications" }));
    expect(shownSection()).toEqual(["Notifications", "Notifications"]);
    expect(screen.getByText("notifications body")).toBeTruthy();
  });

  it("after signing out on a signed-in tab shows the signed-out default", () => {
    act(() => useApp.setState({ session: SESSION }));
    render(<AccountSettingsPage onClose={() => {}} panels={EVERY_PANEL} />);
    fireEvent.click(screen.getByRole("menuitem", { name: "Appearance" }));
    act(() => useApp.setState({ session: null }));
    expect(navItems()).toEqual(["Connection", "About"]);
    expect(shownSection()).toEqual(["Connection", "Connection"]);
    expect(title()).toBe("Connection");
  });

  it("forgets the selected tab between openings", () => {
    const first = render(<AccountSettingsPage onClose={() => {}} panels={EVERY_PANEL} />);
    fireEvent.click(screen.getByRole("menuitem", { name: "About" }));
    first.unmount();
    render(<AccountSettingsPage onClose={() => {}} panels={EVERY_PANEL} />);
    expect(shownSection()).toEqual(["Connection", "Connection"]);
  });

  it("closes with the ✕ button and with Escape", () => {
    const onClose = vi.fn();
    render(<AccountSettingsPage onClose={onClose} panels={EVERY_PANEL} />);
    const close = screen.getByRole("button", { name: "Close settings" });
    expect([close.textContent, close.getAttribute("title")]).toEqual(["✕", "Close (Esc)"]);
    fireEvent.click(close);
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Enter" });
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it("with the built-in bodies, signed out offers Connection and About and opens on Connection", () => {
    render(<AccountSettingsPage onClose={() => {}} />);
    expect(navItems()).toEqual(["Connection", "About"]);
    expect(shownSection()).toEqual(["Connection", "Connection"]);
    expect(document.querySelector(".settings-content .connection-tab")).not.toBeNull();
  });

  it("shows no tab that has no body yet, and opens on the first that has one", () => {
    render(<AccountSettingsPage onClose={() => {}} panels={{ about: ACCOUNT_PANELS.about, appearance: body("x") }} />);
    expect(navItems()).toEqual(["About"]);
    expect(shownSection()).toEqual(["About", "About"]);
    expect(screen.getByText("Current version")).toBeTruthy();
  });
});
