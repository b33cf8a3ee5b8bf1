import { describe, expect, it } from "vitest";
import { syncBadgeLabel, syncBadgeTone, syncPercent, syncTooltip, type SyncBadgeInputs } from "./syncBadgeRules";

const NOW = 10_000_000;
const base: SyncBadgeInputs = { status: "synced", enabled: true, lastSyncedAt: null, pending: false };
const up = (done: number, total: number, phase = "uploading") => ({ phase, done, total, failed: 0 });

describe("the sync badge's label and tone", () => {
  it.each<[string, Partial<SyncBadgeInputs>, string, string]>([
    ["no access with the note open", { status: "no-access" }, "No access", "no-access"],
    ["no access, noteOpen absent counts as open", { status: "no-access", noteOpen: undefined, progress: up(1, 2) }, "No access", "no-access"],
    ["read-only before progress", { status: "read-only", progress: up(3, 10) }, "Read-only", "read-only"],
    ["no access without a note falls through to the progress", { status: "no-access", noteOpen: false, progress: up(3, 10) }, "Syncing 3/10", "connecting"],
    ["uploading 3 of 10", { progress: up(3, 10) }, "Syncing 3/10", "connecting"],
    ["done counts above the total are capped", { progress: up(12, 10, "downloading") }, "Syncing 10/10", "connecting"],
    ["an active run of unknown size", { progress: up(0, 0, "registering") }, "Syncing…", "connecting"],
    ["failed items", { progress: { phase: "error", done: 5, total: 7, failed: 2 } }, "2 not synced", "error"],
    ["an error run while reconnecting", { status: "connecting", progress: { phase: "error", done: 0, total: 0, failed: 0 } }, "Retrying…", "error"],
    ["an error run otherwise", { progress: { phase: "error", done: 0, total: 0, failed: 0 } }, "Sync incomplete", "error"],
    ["no note, run done", { noteOpen: false, status: "offline", progress: up(5, 5, "done") }, "Synced", "synced"],
    ["no note, run idle: the connection's state, not a run", { noteOpen: false, progress: up(0, 0, "idle") }, "Synced", "synced"],
    ["no note, no run yet, offline", { noteOpen: false, status: "offline", progress: null }, "Offline", "offline"],
    ["no note, idle, pending changes", { noteOpen: false, pending: true, progress: up(0, 0, "idle") }, "Syncing…", "synced"],
    ["synced with pending changes", { pending: true, lastSyncedAt: NOW - 5 * 60_000 }, "Syncing…", "synced"],
    ["synced 5 minutes ago", { lastSyncedAt: NOW - 5 * 60_000 }, "Synced · 5m ago", "synced"],
    ["synced, time unknown", {}, "Synced", "synced"],
    ["connecting", { status: "connecting" }, "Syncing…", "connecting"],
    ["error", { status: "error" }, "Retrying…", "error"],
    ["sync off", { status: "offline", enabled: false }, "Local only", "offline"],
    ["sync on but offline", { status: "offline" }, "Offline", "offline"],
  ])("%s", (_name, over, label, tone) => {
    const inputs = { ...base, ...over };
    expect(syncBadgeLabel(inputs, NOW)).toBe(label);
    expect(syncBadgeTone(inputs)).toBe(tone);
  });
});

describe("the percentage", () => {
  it.each([
    [up(3, 10), 30, "3 of 10 notes · 30%"],
    [up(2, 3), 66, "2 of 3 notes · 66%"],
    [up(15, 10), 100, "15 of 10 notes · 100%"],
    [up(-2, 10), 0, "-2 of 10 notes · 0%"],
    [up(0, 0), null, undefined],
    [up(3, 10, "done"), null, undefined],
    [null, null, undefined],
  ])("%j → %s", (progress, percent, tooltip) => {
    expect(syncPercent(progress)).toBe(percent);
    expect(syncTooltip(progress)).toBe(tooltip);
  });
});
