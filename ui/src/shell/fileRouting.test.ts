import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { debounced, REFRESH_DEBOUNCE_MS, routeFileChanges } from "./fileRouting";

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

describe("the refresh after file changes", () => {
  // A refresh that takes `ms` of the fake clock, counted as it starts.
  function rig(ms: number, fail = false) {
    const starts: number[] = [];
    let running = 0;
    let overlapped = false;
    const refresh = debounced(
      async () => {
        starts.push(Date.now());
        if (running++ > 0) overlapped = true;
        await new Promise((r) => setTimeout(r, ms));
        running--;
        if (fail) throw new Error("listing failed");
      },
      REFRESH_DEBOUNCE_MS,
      () => Date.now(),
    );
    return { refresh, starts, overlapped: () => overlapped };
  }

  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(0);
  });
  afterEach(() => vi.useRealTimers());

  it("runs once after a burst of changes, each change restarting the wait", async () => {
    const r = rig(10);
    r.refresh.schedule();
    await vi.advanceTimersByTimeAsync(100);
    r.refresh.schedule();
    await vi.advanceTimersByTimeAsync(119);
    expect(r.starts).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(r.starts).toEqual([220]);
  });

  it("takes the changes made while a slow refresh runs in one more, no sooner than the last one took", async () => {
    const r = rig(1000);
    r.refresh.schedule();
    await vi.advanceTimersByTimeAsync(120); // started at 120, ends at 1120
    for (let i = 0; i < 5; i++) {
      r.refresh.schedule();
      await vi.advanceTimersByTimeAsync(150);
    }
    expect(r.starts).toEqual([120]);
    await vi.advanceTimersByTimeAsync(5000);
    expect([r.starts, r.overlapped()]).toEqual([[120, 2120], false]);
    // a change long after the last refresh waits only the debounce
    r.refresh.schedule();
    const at = Date.now();
    await vi.advanceTimersByTimeAsync(120);
    expect(r.starts).toEqual([120, 2120, at + 120]);
  });

  it("goes on after a refresh that failed, and runs nothing once cancelled", async () => {
    const r = rig(50, true);
    r.refresh.schedule();
    await vi.advanceTimersByTimeAsync(130);
    r.refresh.schedule(); // while it runs
    await vi.advanceTimersByTimeAsync(500);
    expect(r.starts).toEqual([120, 290]);
    r.refresh.schedule();
    r.refresh.cancel();
    r.refresh.schedule();
    await vi.advanceTimersByTimeAsync(1000);
    expect(r.starts).toEqual([120, 290]);
  });
});
