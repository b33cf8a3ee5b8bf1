// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { initialFields, syncFieldDefaults } from "./initialState";

afterEach(() => localStorage.clear());

describe("store fields", () => {
  it("come in their fixed order with their initial values", () => {
    const fields = initialFields("https://team.example");
    expect(Object.entries(fields)).toEqual([
      ["vault", null],
      ["tree", null],
      ["openNote", null],
      ["noteRemoved", false],
      ["noteRemovedByTeammate", null],
      ["noteRemovedFor", null],
      ["backlinks", []],
      ["titles", []],
      ["authStatus", "unknown"],
      ["session", null],
      ["serverUrl", "https://team.example"],
      ["authError", null],
      ["authPrompt", null],
      ["landingVault", false],
      ["switchingVault", null],
      ["openingNotePath", null],
      ["organizations", []],
      ["members", []],
      ["pendingInvitations", []],
      ["userInvitations", []],
      ["syncEnabled", false],
      ["syncStatus", "offline"],
      ["syncPending", false],
      ["syncProgress", null],
      ["docSyncState", {}],
      ["docIdByPath", {}],
      ["locks", []],
      ["denies", []],
      ["noteLastEdited", {}],
      ["versionPanelDocId", null],
      ["noteVersions", null],
      ["versionPreview", null],
      ["checkpoints", null],
      ["rootFrozen", false],
      ["openTabs", []],
      ["lastSyncedAt", null],
      ["vaultPresence", []],
      ["voiceSpeakers", []],
      ["broadcasting", false],
      ["voiceError", null],
      ["itemColors", {}],
      ["itemOrder", {}],
      ["pendingVaultFolder", null],
      ["activityStatus", "online"],
      ["mentionSound", true],
      ["treeSort", "recent"],
      ["memberJoined", null],
    ]);
  });

  it("reset as a set that includes the open tabs, in fresh objects each time", () => {
    const a = syncFieldDefaults();
    expect(Object.keys(a)).toContain("openTabs");
    expect(a.docSyncState).not.toBe(syncFieldDefaults().docSyncState);
  });

  it.each([
    [{ "context.activityStatus": "busy", "context.mentionSound": "off", "context.treeSort": "name" }, "busy", false, "name"],
    [{ "context.activityStatus": "asleep", "context.mentionSound": "no", "context.treeSort": "size" }, "online", true, "recent"],
  ])("take the stored preferences %j", (stored, status, sound, sort) => {
    for (const [k, v] of Object.entries(stored)) localStorage.setItem(k, v);
    const fields = initialFields("");
    expect([fields.activityStatus, fields.mentionSound, fields.treeSort]).toEqual([status, sound, sort]);
  });
});
