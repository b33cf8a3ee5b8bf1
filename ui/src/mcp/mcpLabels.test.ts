import { describe, expect, it } from "vitest";
import {
  captureCountdown,
  clientLabel,
  defaultCaptureFolder,
  folderVisibilityLabel,
  isRecentlyActive,
  lastActiveLabel,
} from "./mcpLabels";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const S = 1000;

describe("the MCP tab's labels", () => {
  it.each([
    [179 * S, true],
    [181 * S, false],
    [-5 * S, true], // a clock a little ahead still counts as active
  ])("a call %i ms ago is recent: %s", (ms, want) => {
    expect(isRecentlyActive(ago(ms), NOW)).toBe(want);
  });

  it("never-used and unreadable times are not recent", () => {
    expect(isRecentlyActive(null, NOW)).toBe(false);
    expect(isRecentlyActive("not a time", NOW)).toBe(false);
  });

  it.each([
    [59 * S, "just now"],
    [60 * S, "1m ago"],
    [59 * 60 * S, "59m ago"],
    [60 * 60 * S, "1h ago"],
    [23 * 3600 * S, "23h ago"],
    [24 * 3600 * S, "1d ago"],
    [6 * 86400 * S, "6d ago"],
  ])("last active %i ms ago reads %s", (ms, want) => {
    expect(lastActiveLabel(ago(ms), NOW)).toBe(want);
  });

  it("a week or more ago reads as the date", () => {
    const then = ago(8 * 86400 * S);
    expect(lastActiveLabel(then, NOW)).toBe(new Date(then).toLocaleDateString());
  });

  it.each([
    ["claude-code/1.0.3", "Claude Code"],
    ["Claude Desktop", "Claude"],
    ["cursor-vscode", "Cursor"],
    ["node-fetch", "Node client"],
    ["MyTool/2.1 (Windows)", "MyTool"],
    [null, "Unknown client"],
    ["", "Unknown client"],
    ["/leading-slash", "Unknown client"],
    ["x".repeat(60), "x".repeat(40)],
  ])("client %j is shown as %j", (text, want) => {
    expect(clientLabel(text)).toBe(want);
  });

  it.each([
    [125 * S, "2:05"],
    [124 * S, "2:04"],
    [124.2 * S, "2:05"], // rounded up
    [9 * S, "0:09"],
    [0, null],
    [-1 * S, null],
  ])("a code expiring in %i ms counts down as %j", (ms, want) => {
    expect(captureCountdown(new Date(NOW + ms).toISOString(), NOW)).toBe(want);
  });

  it.each([
    [5, 1, "Only you can see this folder"],
    [1, 1, "Only you can see this folder"],
    [5, 3, "3 of 5 vault members can see this folder"],
    [5, 5, "Everyone in this vault can see this folder"],
    [5, 6, "Everyone in this vault can see this folder"],
  ])("%i members, %i see it: %s", (memberCount, visibleTo, want) => {
    expect(folderVisibilityLabel({ memberCount, visibleTo })).toBe(want);
  });

  it("the default capture folder is Inbox in any case, else the first, else none", () => {
    const f = (path: string) => ({ id: path, path });
    expect(defaultCaptureFolder([f("notes/web"), f("INBOX")])?.path).toBe("INBOX");
    expect(defaultCaptureFolder([f("notes/web"), f("Inbox/old")])?.path).toBe("notes/web");
    expect(defaultCaptureFolder([])).toBeNull();
  });
});
