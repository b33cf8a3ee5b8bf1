// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { keyLabel, pagePlatform, withKeyLabels } from "./keyLabel";

afterEach(() => document.documentElement.removeAttribute("data-platform"));

describe("key labels", () => {
  it.each([
    ["macos", "N", "⌘N"],
    ["linux", "N", "Ctrl+N"],
    ["windows", "F", "Ctrl+F"],
    ["other", "G", "Ctrl+G"],
  ] as const)("on %s, %s reads %s", (platform, key, label) => {
    expect(keyLabel(key, platform)).toBe(label);
  });

  it.each([
    ["linux", "| Bold / italic | ⌘B / ⌘I |", "| Bold / italic | Ctrl+B / Ctrl+I |"],
    ["windows", "Press **⌘G** to open it", "Press **Ctrl+G** to open it"],
    ["macos", "Press **⌘G** to open it", "Press **⌘G** to open it"],
    ["linux", "no keys ⌘ here", "no keys ⌘ here"],
  ] as const)("on %s a text reads in its own names", (platform, text, want) => {
    expect(withKeyLabels(text, platform)).toBe(want);
  });

  it("follows the page's platform attribute", () => {
    document.documentElement.setAttribute("data-platform", "macos");
    expect(pagePlatform()).toBe("macos");
    expect(keyLabel("N")).toBe("⌘N");
    document.documentElement.setAttribute("data-platform", "linux");
    expect(keyLabel("N")).toBe("Ctrl+N");
  });
});
