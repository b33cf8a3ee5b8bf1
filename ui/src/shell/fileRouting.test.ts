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

  it("without an open note every non-attachment entry is kept", () => {
    expect(routeFileChanges([{ path: "A.md", kind: "modified" }], null).kept).toHaveLength(1);
  });
});
