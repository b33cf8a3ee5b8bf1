import { describe, expect, it } from "vitest";
import { routeFileChanges } from "./fileRouting";

describe("routeFileChanges", () => {
  it("splits attachments, the open note and the rest, keeping list order", () => {
    const r = routeFileChanges(
      [
        { path: "attachments", kind: "tree" },
        { path: "attachments/ab12.png", kind: "tree" },
        { path: "Ideas.md", kind: "modified" },
        { path: "Notes/Open.md", kind: "modified" },
        { path: "attachments-old/x.md", kind: "removed" },
      ],
      "Notes/Open.md",
    );
    expect(r.steps).toEqual([
      { to: "attachment", path: "attachments" },
      { to: "attachment", path: "attachments/ab12.png" },
      { to: "open-note-changed", path: "Notes/Open.md", kind: "modified" },
    ]);
    expect(r.kept).toEqual([
      { path: "Ideas.md", kind: "modified" },
      { path: "attachments-old/x.md", kind: "removed" },
    ]);
  });

  it("the open note removed goes to the banner, not the bridge", () => {
    expect(routeFileChanges([{ path: "A.md", kind: "removed" }], "A.md")).toEqual({ steps: [{ to: "open-note-removed" }], kept: [] });
  });

  it.each([
    ["itself", "Plan.md", [{ from: "Plan.md", to: "Done/Plan.md", isDir: false }], "Done/Plan.md"],
    ["with a folder above it", "Work/Plan.md", [{ from: "Work", to: "Archive/Work", isDir: true }], "Archive/Work/Plan.md"],
    ["twice in the list", "Work/Plan.md", [{ from: "Work", to: "W", isDir: true }, { from: "W/Plan.md", to: "P.md", isDir: false }], "P.md"],
  ])("the open note moved %s re-opens at its new path, without the banner", (_, open, moves, path) => {
    const r = routeFileChanges(
      [
        { path: open, kind: "removed" },
        { path, kind: "modified" },
      ],
      open,
      moves,
    );
    expect(r).toEqual({ steps: [], kept: [{ path, kind: "modified" }], openNoteMoved: { path } });
  });

  it("a move beside the open note leaves it alone", () => {
    // a file named like the note's folder carries nothing below it
    const r = routeFileChanges([{ path: "Work", kind: "removed" }], "Work/Plan.md", [{ from: "Work", to: "x", isDir: false }]);
    expect(r.openNoteMoved).toBeUndefined();
    const beside = routeFileChanges([], "Workshop/Plan.md", [{ from: "Work", to: "W", isDir: true }]);
    expect(beside.openNoteMoved).toBeUndefined();
  });

  it("without an open note every non-attachment entry is kept", () => {
    expect(routeFileChanges([{ path: "A.md", kind: "modified" }], null).kept).toHaveLength(1);
  });
});
