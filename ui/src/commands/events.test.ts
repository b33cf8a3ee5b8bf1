import { describe, expect, it } from "vitest";
import { moveList } from "./events";

describe("moveList", () => {
  it.each([
    ["a payload without moves (an older core)", { changes: [] }, []],
    ["no payload", null, []],
    ["moves that are not a list", { moves: "a.md" }, []],
    [
      "well-formed moves, in order",
      { moves: [{ from: "A", to: "B", isDir: true }, { from: "B/x.md", to: "x.md", isDir: false }] },
      [{ from: "A", to: "B", isDir: true }, { from: "B/x.md", to: "x.md", isDir: false }],
    ],
    ["entries missing a field or with an empty path are left out", { moves: [{ from: "a.md", to: "b.md" }, { from: "", to: "b.md", isDir: false }, 7, null] }, []],
  ])("%s", (_, payload, moves) => {
    expect(moveList(payload)).toEqual(moves);
  });
});
