import { describe, expect, it } from "vitest";
import type { DocSyncState, PresenceEntry, TreeNode } from "../store/types";
import { computeSyncIndex, syncBadge, syncWaves, type WaveMemory } from "./syncIndex";
import { groupViewers, rowViewers, visibleViewers } from "./viewers";

const folder = { path: "f", isDir: true };

function folderWith(states: DocSyncState[]) {
  const docIdByPath: Record<string, string> = {};
  const docSyncState: Record<string, DocSyncState> = {};
  states.forEach((s, i) => {
    docIdByPath[`f/n${i}.md`] = `d${i}`;
    docSyncState[`d${i}`] = s;
  });
  return computeSyncIndex(docIdByPath, docSyncState, []);
}

describe("sync badges", () => {
  it("follows a wave from 0/7 to 2/7, grows to 0/9, and ends in the all-synced dot", () => {
    const memory: WaveMemory = new Map();
    const step = (states: DocSyncState[]) => syncBadge(folder, syncWaves(folderWith(states), memory));
    const s = (synced: number, queued: number) =>
      [...Array(synced).fill("synced"), ...Array(queued).fill("queued")] as DocSyncState[];

    expect(step(s(3, 7))).toEqual({ state: "syncing", progress: { done: 0, total: 7 }, title: "3 of 10 notes synced" });
    expect(step(s(5, 5))!.progress).toEqual({ done: 2, total: 7 });
    expect(step(s(5, 9))!.progress).toEqual({ done: 0, total: 9 });
    expect(step(s(14, 0))).toEqual({ state: "synced", progress: null, title: "All 14 notes synced" });
    expect(memory.size).toBe(0);
  });

  it("one failed note makes the folder an error dot whatever is pending", () => {
    const idx = syncWaves(folderWith(["synced", "error", "queued", "syncing"]), new Map());
    expect(syncBadge(folder, idx)).toEqual({ state: "error", progress: null, title: "1 note of 4 couldn't sync" });
  });

  it("counts unmapped notes as unsynced in every folder above, but not attachments", () => {
    const idx = computeSyncIndex({}, {}, ["a/b/n.md", "attachments/x.png", "attachments/.x/y.png", "top.md"]);
    expect(idx.notes.get("a/b/n.md")).toBe("unsynced");
    expect(idx.notes.has("attachments/x.png")).toBe(false);
    expect(idx.notes.get("attachments/.x/y.png")).toBe("unsynced");
    expect(idx.folders.get("a")).toMatchObject({ total: 1, synced: 0, state: "unsynced" });
    expect(syncBadge({ path: "a/b", isDir: true }, idx)!.title).toBe("0 of 1 note synced");
    expect(syncBadge({ path: "top.md", isDir: false }, idx)).toEqual({ state: "unsynced", progress: null, title: "Not on the server yet" });
    expect(syncBadge({ path: "elsewhere", isDir: true }, idx)).toBeNull();
  });

  it("a mapped note without a known state is unsynced", () => {
    const idx = computeSyncIndex({ "n.md": "d1" }, {}, []);
    expect(syncBadge({ path: "n.md", isDir: false }, idx)!.state).toBe("unsynced");
  });
});

describe("viewers", () => {
  const file = (path: string): TreeNode => ({ id: path, path, name: path, isDir: false, children: null, childrenLoaded: true, modified: 0 });
  const tree: TreeNode = {
    id: "f", path: "f", name: "f", isDir: true, childrenLoaded: true, modified: 0,
    children: [file("f/a.md"), file("f/b.md")],
  };
  const who = (userId: string, docId: string | null): PresenceEntry => ({ docId, userId, name: userId, color: "#000", status: "online" });
  const presence = [who("u1", "da"), who("u2", "da"), who("u3", "db"), who("u4", "db"), who("u1", "db"), who("u5", null)];
  const groups = groupViewers(presence);
  const map = { "f/a.md": "da", "f/b.md": "db" };

  it("a closed folder shows four members once each as two avatars and +2; opening it removes them", () => {
    const viewers = rowViewers(tree, false, groups, map);
    expect(viewers.map((v) => v.userId)).toEqual(["u1", "u2", "u3", "u4"]);
    expect(visibleViewers(viewers)).toEqual({ shown: viewers.slice(0, 2), overflow: 2 });
    expect(rowViewers(tree, true, groups, map)).toEqual([]);
  });

  it("a file shows its own document's viewers, and nobody without presence", () => {
    expect(rowViewers(file("f/a.md"), false, groups, map).map((v) => v.userId)).toEqual(["u1", "u2"]);
    expect(rowViewers(tree, false, groupViewers([]), map)).toEqual([]);
    expect(visibleViewers(presence.slice(0, 3)).overflow).toBe(0);
  });
});
