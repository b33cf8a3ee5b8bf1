import { describe, expect, it } from "vitest";
import type { Session } from "../store/types";
import { presenceLabel, presenceLight, signedInIdentity, signedOutIdentity } from "./identity";
import { localMenuRows, remoteMenuRows, splitMenuRows, unboundRecentVaults } from "./menuRows";
import { profileChanged, profileSave } from "./profileRules";

describe("splitMenuRows", () => {
  it.each([
    [5, 5, 2, 2],
    [1, 5, 1, 3],
    [5, 0, 4, 0],
    [0, 5, 0, 4],
    [3, 2, 2, 2],
    [2, 1, 2, 1],
    [0, 0, 0, 0],
  ])("%i remote and %i local give %i and %i", (r, l, remote, local) => {
    expect(splitMenuRows(r, l)).toEqual({ remote, local });
  });
});

describe("the presence light", () => {
  it.each([
    ["no-access", "online", true, "blocked", "No access"],
    ["connecting", "busy", true, "idle", "Idle"],
    ["error", "online", true, "idle", "Idle"],
    ["synced", "online", true, "active", "Active"],
    ["read-only", "away", true, "away", "Away"],
    ["synced", "busy", true, "busy", "Busy"],
    ["synced", "invisible", true, "offline", "Offline"],
    ["offline", "online", true, "offline", "Offline"],
    ["offline", "online", false, "offline", "Local only"],
  ] as const)("sync %s, status %s, sync on %s → %s %j", (syncStatus, status, on, light, label) => {
    expect(presenceLight(syncStatus, status)).toBe(light);
    expect(presenceLabel(presenceLight(syncStatus, status), on)).toBe(label);
  });
});

describe("the identity bar", () => {
  const session = (name: string): Session => ({
    user: { id: "u", name, email: "ana@example.com", image: null },
    activeOrganizationId: "o1",
  });

  it("signed out reads the open vault and whether an earlier run synced it", () => {
    expect(signedOutIdentity("Notes", true)).toEqual({
      title: "Notes · Synced vault, signed out",
      first: "Notes",
      second: "Synced · signed out",
    });
    expect(signedOutIdentity("Notes", false).second).toBe("Local · not synced");
    expect(signedOutIdentity(null, false)).toEqual({ title: "Sign in to sync & collaborate", first: "Sign in", second: "Sync & collaborate" });
  });

  it("signed in names the user, the light and where they are", () => {
    expect(signedInIdentity(session("Ana"), "Active", { syncEnabled: true, activeOrgName: "Team", vaultName: "team" })).toEqual({
      title: "Ana · Active · Team",
      first: "Ana",
      second: "ana@example.com",
    });
    expect(signedInIdentity(session(""), "Local only", { syncEnabled: false, activeOrgName: "Team", vaultName: "notes" })).toEqual({
      title: "ana@example.com · Local only · notes",
      first: "ana@example.com",
      second: "Local only",
    });
    expect(signedInIdentity(session("Ana"), "Local only", { syncEnabled: false, activeOrgName: null, vaultName: null }).title).toBe(
      "Ana · Local only",
    );
  });
});

describe("the vault rows", () => {
  const recent = [
    { path: "/a", name: "a", openedAt: 3 },
    { path: "/b", name: "b", openedAt: 2 },
    { path: "/c", name: "c", openedAt: 1 },
  ];

  it("leaves bound folders out and puts the open local vault first while sync is off", () => {
    const local = unboundRecentVaults(recent, { o1: "/a" });
    const open = { path: "/c", name: "c", epoch: 1 };
    expect(localMenuRows(local, open, false, 2).map((r) => [r.item.path, r.current])).toEqual([["/c", true], ["/b", false]]);
    expect(localMenuRows(local, open, true, 2).map((r) => [r.item.path, r.current])).toEqual([["/b", false], ["/c", false]]);
  });

  it("lists the active organisation first and marks the one whose folder is open", () => {
    const orgs = [{ id: "o1", name: "One" }, { id: "o2", name: "Two" }, { id: "o3", name: "Three" }];
    const rows = remoteMenuRows(orgs, "o2", { o2: "/t" }, { path: "/t", name: "t", epoch: 1 }, 2);
    expect(rows.map((r) => [r.item.id, r.current])).toEqual([["o2", true], ["o1", false]]);
  });
});

describe("the profile rules", () => {
  it.each([
    [{ name: "Ana", image: "" }, { name: "Ana", image: null }, false],
    [{ name: " Ana ", image: "" }, { name: "Ana" }, false],
    [{ name: "Ana B", image: "" }, { name: "Ana", image: null }, true],
    [{ name: "Ana", image: "" }, { name: "Ana", image: "https://x/p.jpg" }, true],
  ])("%j against %j: changed %s", (form, saved, changed) => expect(profileChanged(form, saved)).toBe(changed));

  it("refuses a blank name and sends a cleared picture as null", () => {
    expect(profileSave({ name: "  ", image: "https://x" })).toEqual({ ok: false, error: "Name can't be empty." });
    expect(profileSave({ name: " Ana ", image: "   " })).toEqual({ ok: true, name: "Ana", image: null });
    expect(profileSave({ name: "Ana", image: " https://x/p.jpg " })).toEqual({ ok: true, name: "Ana", image: "https://x/p.jpg" });
  });
});
