import { describe, expect, it } from "vitest";
import { ACCOUNT_TABS, accountSettingsTitle, shownAccountTab, visibleAccountTabs, type AccountTabId } from "./accountTabs";

const ALL = new Set(ACCOUNT_TABS.map((t) => t.id));
const ids = (signedIn: boolean, available: ReadonlySet<AccountTabId> = ALL) =>
  visibleAccountTabs(signedIn, available).map((t) => t.id);

describe("account settings tabs", () => {
  it("are the six tabs in order with their labels", () => {
    expect(ACCOUNT_TABS.map((t) => [t.id, t.label])).toEqual([
      ["profile", "Profile"],
      ["status", "Activity status"],
      ["appearance", "Appearance"],
      ["notifications", "Notifications"],
      ["connection", "Connection"],
      ["about", "About"],
    ]);
  });

  it.each([
    [true, ALL, ["profile", "status", "appearance", "notifications", "connection", "about"]],
    [false, ALL, ["connection", "about"]],
    [true, new Set<AccountTabId>(["about", "appearance"]), ["appearance", "about"]],
    [false, new Set<AccountTabId>(["about", "appearance"]), ["about"]],
  ])("signed in %s with bodies for %o shows %o", (signedIn, available, expected) => {
    expect(ids(signedIn, available)).toEqual(expected);
  });

  it.each([
    // selected, signed in, bodies, shown
    [null, true, ALL, "profile"],
    [null, false, ALL, "connection"],
    ["about", false, ALL, "about"],
    ["profile", false, ALL, "connection"],
    ["appearance", true, ALL, "appearance"],
    [null, false, new Set<AccountTabId>(["about"]), "about"],
    [null, true, new Set<AccountTabId>(["appearance", "about"]), "appearance"],
    [null, false, new Set<AccountTabId>(), null],
  ] as const)("selected %s, signed in %s: shows %s", (selected, signedIn, available, shown) => {
    expect(shownAccountTab(selected, visibleAccountTabs(signedIn, available), signedIn)).toBe(shown);
  });

  it.each([
    [null, "Connection"],
    [{ user: { name: "Ada Lovelace", email: "ada@example.org" } }, "Ada Lovelace"],
    [{ user: { name: "", email: "ada@example.org" } }, "ada@example.org"],
  ])("titled from %o as %s", (session, title) => {
    expect(accountSettingsTitle(session)).toBe(title);
  });
});
