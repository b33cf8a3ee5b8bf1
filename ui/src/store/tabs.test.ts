import { describe, expect, it } from "vitest";
import { pruneTabList, remapTabList, removeTab, tabToOpenAfterClose, withTab } from "./tabs";

describe("closing a tab", () => {
  it.each([
    ["the last one", ["a"], "a", [], null],
    ["the middle of three: the third takes its place", ["a", "b", "c"], "b", ["a", "c"], "c"],
    ["the final one of three: the new last", ["a", "b", "c"], "c", ["a", "b"], "b"],
    ["a path that is not a tab: the first", ["a", "b"], "x", ["a", "b"], "a"],
  ])("%s", (_label, tabs, path, remaining, next) => {
    const closed = removeTab(tabs, path);
    expect(closed.tabs).toEqual(remaining);
    expect(tabToOpenAfterClose(closed.tabs, closed.index)).toBe(next);
  });
});

describe("tab lists", () => {
  it("prunes tabs at or under the paths, and keeps the same list when nothing goes", () => {
    const tabs = ["a.md", "dir/x.md", "dir2/y.md", "dir"];
    expect(pruneTabList(tabs, ["dir"])).toEqual(["a.md", "dir2/y.md"]);
    expect(pruneTabList(tabs, ["di"])).toBe(tabs);
  });

  it("remaps a folder and drops a duplicate that arises, keeping the first", () => {
    const tabs = ["new/n.md", "old/n.md", "old/m.md", "older/k.md"];
    expect(remapTabList(tabs, "old", "new")).toEqual(["new/n.md", "new/m.md", "older/k.md"]);
    expect(remapTabList(tabs, "none", "other")).toBe(tabs);
  });

  it("adds a tab once", () => {
    expect(withTab(withTab([], "a"), "a")).toEqual(["a"]);
  });
});
