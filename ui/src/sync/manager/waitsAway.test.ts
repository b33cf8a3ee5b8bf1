import { describe, expect, it } from "vitest";
import { waitsAway } from "./vaultSyncManager";

describe("changes that wait for the server", () => {
  // A member who loses access right after the server acknowledged his edit:
  // the badge's pending flag is still settling, but nothing waits, so the
  // note is removed with his access instead of being left behind as unsent.
  it.each([
    ["acknowledged, then access lost while the badge settles", { unsent: false, pending: true, isSynced: false, status: "no-access" }, false],
    ["unacknowledged and offline", { unsent: true, pending: true, isSynced: false, status: "offline" }, true],
    ["unacknowledged while connecting", { unsent: true, pending: true, isSynced: false, status: "connecting" }, false],
    ["unacknowledged but synced", { unsent: true, pending: true, isSynced: true, status: "synced" }, false],
    ["a session that does not tell falls back on pending", { pending: true, isSynced: false, status: "offline" }, true],
  ] as const)("%s", (_name, session, waits) => {
    expect(waitsAway(session as Parameters<typeof waitsAway>[0])).toBe(waits);
  });
});
