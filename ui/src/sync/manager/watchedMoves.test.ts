import { describe, expect, it } from "vitest";
import { decideWatchedMove, followWatchedMoves, type MoveRegistry } from "./watchedMoves";

// A registry as maps: notes by path, server folders by path.
function registry(notes: Record<string, string>, folders: string[] = [], inbound: string[] = [], renaming: string[] = []) {
  const byPath = new Map(Object.entries(notes));
  const folderIds = new Map(folders.map((f, i) => [f, `f${i}`]));
  const calls: string[] = [];
  const rebase = (p: string, from: string, to: string) => (p === from ? to : p.startsWith(from + "/") ? to + p.slice(from.length) : p);
  const reg: MoveRegistry = {
    getMapping: (p) => (byPath.has(p) ? { vaultId: "v", docId: byPath.get(p)! } : null),
    getFolderId: (p) => folderIds.get(p) ?? null,
    isInboundMoving: (p) => inbound.includes(p),
    isRenaming: (from, to) => renaming.includes(`${from} -> ${to}`),
    mappedNotes: () => [...byPath].map(([relPath, docId]) => ({ docId, relPath })),
    async renamePath(from, to) {
      calls.push(`rename ${from} -> ${to}`);
      for (const [p, id] of [...byPath]) {
        byPath.delete(p);
        byPath.set(rebase(p, from, to), id);
      }
      for (const [p, id] of [...folderIds]) {
        folderIds.delete(p);
        folderIds.set(rebase(p, from, to), id);
      }
    },
  };
  return { reg, calls };
}

describe("decideWatchedMove", () => {
  it.each([
    ["a synced note", { from: "a.md", to: "b.md", isDir: false }, { kind: "rename", from: "a.md", to: "b.md", notes: [{ docId: "d1", from: "a.md", to: "b.md" }] }],
    ["a text note", { from: "n.txt", to: "Sub/n.txt", isDir: false }, { kind: "rename", from: "n.txt", to: "Sub/n.txt", notes: [{ docId: "d4", from: "n.txt", to: "Sub/n.txt" }] }],
    ["a note the registry does not hold (new, or renamed by the tree already)", { from: "new.md", to: "x.md", isDir: false }, { kind: "skip" }],
    ["a note moved over another synced note", { from: "a.md", to: "A/y.md", isDir: false }, { kind: "skip" }],
    ["a note that becomes another kind of file", { from: "a.md", to: "a.png", isDir: false }, { kind: "skip" }],
    ["the registry's own move coming back", { from: "c.md", to: "d.md", isDir: false }, { kind: "skip" }],
    ["the tree's rename while the server has not answered it", { from: "Apple.md", to: "Pear.md", isDir: false }, { kind: "skip" }],
    [
      "a server folder: one rename, its notes carried",
      { from: "A", to: "B/A", isDir: true },
      { kind: "rename", from: "A", to: "B/A", notes: [{ docId: "d2", from: "A/y.md", to: "B/A/y.md" }, { docId: "d3", from: "A/sub/z.md", to: "B/A/sub/z.md" }] },
    ],
    ["a folder the server does not hold: its notes one by one", { from: "Loose", to: "Kept", isDir: true }, { kind: "notes", notes: [{ docId: "d5", from: "Loose/l.md", to: "Kept/l.md" }] }],
    ["a folder onto a server folder", { from: "A", to: "Other", isDir: true }, { kind: "skip" }],
    ["an empty folder nobody holds", { from: "Empty", to: "Full", isDir: true }, { kind: "skip" }],
  ])("%s", (_, move, step) => {
    const { reg } = registry(
      { "a.md": "d1", "A/y.md": "d2", "A/sub/z.md": "d3", "n.txt": "d4", "Loose/l.md": "d5", "c.md": "d6", "Apple.md": "d7" },
      ["A", "A/sub", "Other"],
      ["c.md"],
      ["Apple.md -> Pear.md"],
    );
    expect(decideWatchedMove(move, reg)).toEqual(step);
  });
});

describe("followWatchedMoves", () => {
  function docs() {
    const log: string[] = [];
    return {
      log,
      releaseDoc: async (id: string) => void log.push(`release ${id}`),
      notePathChanged: (id: string, from: string, to: string) => void log.push(`moved ${id} ${from} -> ${to}`),
    };
  }

  it("renames a folder once, after letting go of its notes, and tells where each note went", async () => {
    const { reg, calls } = registry({ "A/x.md": "d1", "A/y.md": "d2", "top.md": "d3" }, ["A"]);
    const d = docs();
    await followWatchedMoves(reg, d, () => true, [{ from: "A", to: "B", isDir: true }]);
    expect(calls).toEqual(["rename A -> B"]);
    expect(d.log).toEqual(["release d1", "release d2", "moved d1 A/x.md -> B/x.md", "moved d2 A/y.md -> B/y.md"]);
  });

  it("decides each move on the registry the earlier ones left", async () => {
    const { reg, calls } = registry({ "A/x.md": "d1" }, ["A"]);
    await followWatchedMoves(reg, docs(), () => true, [
      { from: "A", to: "B", isDir: true },
      { from: "B/x.md", to: "x.md", isDir: false },
    ]);
    expect(calls).toEqual(["rename A -> B", "rename B/x.md -> x.md"]);
    expect(reg.getMapping("x.md")?.docId).toBe("d1");
  });

  it("stops once the vault is no longer current", async () => {
    const { reg, calls } = registry({ "a.md": "d1", "b.md": "d2" });
    let current = true;
    const d = { ...docs(), releaseDoc: async () => void (current = false) };
    await followWatchedMoves(reg, d, () => current, [
      { from: "a.md", to: "a2.md", isDir: false },
      { from: "b.md", to: "b2.md", isDir: false },
    ]);
    expect(calls).toEqual([]);
  });
});
