import { describe, expect, it } from "vitest";
import {
  authorLabel,
  checkpointTitle,
  editedByLabel,
  formatBytes,
  listKeyStep,
  noteCountLabel,
  parseIsoMs,
  relativeIso,
  revertedToast,
  versionCauseLabel,
} from "./labels";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60_000;

describe("version and checkpoint labels", () => {
  it.each([
    ["2026-03-10T12:00:00Z", NOW],
    ["", null],
    ["   ", null],
    [null, null],
    ["yesterday-ish", null],
  ])("parseIsoMs(%j) is %j", (iso, ms) => {
    expect(parseIsoMs(iso)).toBe(ms);
  });

  it.each([
    [ago(10_000), "just now"],
    [ago(5 * MIN), "5m ago"],
    [ago(3 * 60 * MIN), "3h ago"],
    [ago(2 * 24 * 60 * MIN), "2d ago"],
    ["not a date", "—"],
    [null, "—"],
  ])("relativeIso(%j) is %j", (iso, text) => {
    expect(relativeIso(iso, NOW)).toBe(text);
  });

  it.each([
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [10_240, "10 KB"],
    [1_572_864, "1.5 MB"],
    [20 * 1024 * 1024, "20 MB"],
    [0, "0 B"],
    [Number.NaN, ""],
    [-1, ""],
    [Number.POSITIVE_INFINITY, ""],
    ["12", ""],
  ])("formatBytes(%j) is %j", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it.each([
    // key, index, count, next
    ["ArrowDown", 0, 4, 1],
    ["ArrowDown", 3, 4, 0],
    ["ArrowUp", 0, 4, 3],
    ["ArrowUp", 2, 4, 1],
    ["Home", 3, 4, 0],
    ["End", 0, 4, 3],
    ["Enter", 1, 4, null],
    ["ArrowDown", 0, 0, null],
    ["Home", 0, -1, null],
  ])("listKeyStep(%s, %i, %i) is %j", (key, index, count, next) => {
    expect(listKeyStep(key, index, count)).toBe(next);
  });

  it.each([
    ["  Ada  ", "Ada"],
    ["", "Unknown"],
    ["   ", "Unknown"],
    [null, "Unknown"],
  ])("authorLabel(%j) is %j", (name, text) => {
    expect(authorLabel(name)).toBe(text);
  });

  it("names the cause, the revert toast and the count", () => {
    expect([versionCauseLabel("pre-revert"), versionCauseLabel("auto"), versionCauseLabel(undefined)]).toEqual([
      "Before revert",
      "Auto-saved",
      "Auto-saved",
    ]);
    expect(revertedToast(ago(5 * MIN), NOW)).toBe("Reverted to the version from 5m ago");
    expect(revertedToast("garbage", NOW)).toBe("Reverted to the version from —");
    expect([0, 1, 2].map(noteCountLabel)).toEqual(["0 notes", "1 note", "2 notes"]);
  });

  it.each([
    [" Ada ", ago(5 * MIN), "Edited by Ada · 5m ago"],
    ["Ada", NOW - 2 * 60 * MIN, "Edited by Ada · 2h ago"],
    ["", undefined, "Edited by Someone"],
    [null, "unreadable", "Edited by Someone"],
    ["Bo", Number.NaN, "Edited by Bo"],
  ])("editedByLabel(%j, %j)", (name, time, text) => {
    expect(editedByLabel(name, time, NOW)).toBe(text);
  });

  it.each([
    ["  Before the big reorg ", "manual", "Before the big reorg"],
    ["   ", "manual", "Manual checkpoint · 5m ago"],
    [null, "daily", "Daily checkpoint · 5m ago"],
    ["", "something-new", "Daily checkpoint · 5m ago"],
    [null, "pre-revert", "Before revert · 5m ago"],
  ])("checkpointTitle(%j, %j)", (label, kind, text) => {
    expect(checkpointTitle(label, kind, ago(5 * MIN), NOW)).toBe(text);
  });
});
