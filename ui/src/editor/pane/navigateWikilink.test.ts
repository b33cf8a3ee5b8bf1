import { describe, expect, it, vi } from "vitest";
import { navigateWikilink, type NavigationDeps } from "./navigateWikilink";

function deps(resolved: unknown): NavigationDeps & { log: string[] } {
  const log: string[] = [];
  return {
    log,
    resolve: async (n) => (log.push(`resolve ${n}`), resolved),
    create: async (p, n) => (log.push(`create ${p}|${n}`), `${p ? p + "/" : ""}${n}.md`),
    openNoteByPath: async (p) => void log.push(`open ${p}`),
    refreshTree: async () => void log.push("tree"),
    refreshTitles: async () => void log.push("titles"),
  };
}

describe("navigateWikilink", () => {
  it("opens the note the name resolves to", async () => {
    const d = deps({ id: "1", path: "x/Plan.md", title: "Plan" });
    await navigateWikilink("Plan", d);
    expect(d.log).toEqual(["resolve Plan", "open x/Plan.md"]);
  });

  it.each([
    ["Ideas", "create |Ideas", "open Ideas.md"],
    ["projects/2026/Launch", "create projects/2026|Launch", "open projects/2026/Launch.md"],
  ])("creates %s when it resolves nowhere", async (target, create, open) => {
    const d = deps(null);
    await navigateWikilink(target, d);
    expect(d.log).toEqual([`resolve ${target}`, create, "tree", "titles", open]);
  });

  it("logs a failure and opens nothing", async () => {
    const err = vi.spyOn(console, "error").mockImplementation(() => {});
    const d = deps(null);
    d.create = async () => Promise.reject("destination already exists");
    await navigateWikilink("X", d);
    expect(err).toHaveBeenCalledWith("wiki-link navigation failed", "destination already exists");
    expect(d.log).toEqual(["resolve X"]);
    err.mockRestore();
  });
});
