import { describe, expect, it } from "vitest";
import { reportableOpenState, shownSessionStatus, syncStatusOf } from "./syncStatusRule";

describe("the sync status", () => {
  it.each([
    [null, "idle", "offline"],
    [null, "connecting", "connecting"],
    [null, "no-access", "no-access"],
    ["offline", "synced", "offline"],
    ["read-only", "error", "read-only"],
  ] as const)("session %s, vault socket %s: %s", (doc, vault, expected) => {
    expect(syncStatusOf(doc, vault)).toBe(expected);
  });

  // a local change the server has not confirmed yet
  it.each([
    [null, "synced", false, "synced"],
    [null, "synced", true, "connecting"],
    ["synced", "synced", true, "connecting"],
    ["synced", "error", false, "synced"],
    ["offline", "synced", true, "offline"],
    ["read-only", "synced", true, "read-only"],
  ] as const)("session %s, vault socket %s, local changes waiting %s: %s", (doc, vault, waiting, expected) => {
    expect(syncStatusOf(doc, vault, waiting)).toBe(expected);
  });
});

describe("the open note's state in the progress", () => {
  it.each([
    ["synced", true, "synced"],
    ["read-only", true, "synced"],
    ["connecting", false, "syncing"],
    ["connecting", true, null],
    ["no-access", false, "error"],
    ["error", true, null],
  ] as const)("%s (pushed %s): %s", (status, pushed, expected) => {
    expect(reportableOpenState(status, pushed)).toBe(expected);
  });
});

describe("a refusal after offline typing", () => {
  it.each([
    ["read-only", true, "error"],
    ["no-access", true, "error"],
    ["read-only", false, "read-only"],
    ["synced", true, "synced"],
  ] as const)("%s with typing %s shows %s", (status, typed, expected) => {
    expect(shownSessionStatus(status, typed)).toBe(expected);
  });
});
