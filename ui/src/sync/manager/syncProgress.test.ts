// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DocSyncState } from "../../store/types";
import { SyncProgress, type ProgressSnapshot } from "./syncProgress";

// Fake timers drive both the clock and the throttle's timer.
function rig(throttleMs?: number) {
  const snapshots: Array<ProgressSnapshot | null> = [];
  const docStates: Array<Record<string, DocSyncState | null>> = [];
  const p = new SyncProgress({ onProgress: (s) => snapshots.push(s), onDocState: (m) => docStates.push(m), throttleMs });
  return { p, snapshots, docStates, advance: (ms: number) => vi.advanceTimersByTime(ms), pending: () => vi.getTimerCount() };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_000_000);
});
afterEach(() => vi.useRealTimers());

describe("SyncProgress", () => {
  it.each<[string, (p: SyncProgress) => void, ProgressSnapshot]>([
    ["a phase with a total resets the counts", (p) => (p.phase("uploading", 5), p.item("ok"), p.item("failed"), p.phase("done", 3)), { phase: "done", done: 0, total: 3, failed: 0 }],
    ["a phase without a total keeps them", (p) => (p.phase("uploading", 5), p.item("failed"), p.phase("error")), { phase: "error", done: 1, total: 5, failed: 1 }],
    ["addTotal never takes the total below 0", (p) => (p.phase("downloading", 2), p.addTotal(-5), p.addTotal(3)), { phase: "downloading", done: 0, total: 3, failed: 0 }],
    ["a negative phase total counts as 0", (p) => p.phase("downloading", -4), { phase: "downloading", done: 0, total: 0, failed: 0 }],
  ])("%s", (_name, act, expected) => {
    const { p } = rig();
    act(p);
    expect(p.snapshot()).toEqual(expected);
  });

  it("delivers at most once per throttle window, the last state of the window", () => {
    const { p, snapshots, advance } = rig();
    p.phase("uploading", 10); // the first delivery goes out at once
    for (let i = 0; i < 5; i++) {
      p.item("ok");
      advance(10);
    }
    expect(snapshots).toEqual([{ phase: "uploading", done: 0, total: 10, failed: 0 }]);
    advance(50); // 100 ms after the first delivery
    expect(snapshots.at(-1)).toEqual({ phase: "uploading", done: 5, total: 10, failed: 0 });
    expect(snapshots).toHaveLength(2);
    advance(1_000);
    expect(snapshots).toHaveLength(2); // nothing changed, nothing sent
  });

  it("a phase change goes out at once, unless a delivery is already due", () => {
    const { p, snapshots, advance } = rig();
    p.item("ok"); // first change ever: at once
    p.phase("downloading", 4); // at once, though only 0 ms passed
    expect(snapshots.map((s) => s?.phase)).toEqual(["idle", "downloading"]);
    p.item("ok"); // throttled: a timer is armed
    p.phase("uploading", 2); // rides on that pending delivery
    expect(snapshots).toHaveLength(2);
    advance(100);
    expect(snapshots.at(-1)).toEqual({ phase: "uploading", done: 0, total: 2, failed: 0 });
  });

  it("two reports for one document between deliveries arrive once, the later one", () => {
    const { p, docStates, advance } = rig();
    p.phase("uploading", 2);
    p.doc("a", "queued");
    p.doc("b", "queued");
    p.doc("a", "syncing");
    p.doc("a", "error");
    advance(100);
    p.doc("b", null);
    p.flush();
    expect(docStates).toEqual([{ a: "error", b: "queued" }, { b: null }]);
  });

  it("flush delivers now and keeps the window for what follows", () => {
    const { p, snapshots, advance, pending } = rig();
    p.phase("uploading", 3);
    p.item("ok");
    p.flush();
    expect(snapshots.at(-1)?.done).toBe(1);
    expect(pending()).toBe(0);
    p.item("ok");
    advance(99);
    expect(snapshots.at(-1)?.done).toBe(1);
    advance(1);
    expect(snapshots.at(-1)?.done).toBe(2);
  });

  it("dispose delivers null, drops what was not delivered, and nothing follows", () => {
    const { p, snapshots, docStates, advance, pending } = rig();
    p.phase("uploading", 3);
    p.item("ok");
    p.doc("a", "synced");
    expect(pending()).toBe(1);
    p.dispose();
    expect(pending()).toBe(0);
    p.phase("done", 0);
    p.item("ok");
    p.flush();
    p.dispose();
    advance(1_000);
    expect(snapshots).toEqual([{ phase: "uploading", done: 0, total: 3, failed: 0 }, null]);
    expect(docStates).toEqual([]);
  });

  it("honours another throttle window", () => {
    const { p, snapshots, advance } = rig(500);
    p.phase("uploading", 3);
    p.item("ok");
    advance(400);
    expect(snapshots).toHaveLength(1);
    advance(100);
    expect(snapshots).toHaveLength(2);
  });
});
