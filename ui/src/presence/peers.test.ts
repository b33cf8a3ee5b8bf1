import { describe, expect, it } from "vitest";
import { presenceColor } from "../components/presence";
import { collectPeers } from "./peers";

const awarenessOf = (states: Array<[number, Record<string, unknown> | null]>) => ({ getStates: () => new Map(states) });

describe("collectPeers", () => {
  it("one peer per user: the first window's line, the newest activity, status filled from a later window", () => {
    const peers = collectPeers(
      awarenessOf([
        [1, { user: { id: "u1", name: "Ana", color: "#123456" }, activity: { line: 3, at: 100 } }],
        [2, { user: { id: "u2" } }],
        [3, { user: { id: "u1", status: "busy" }, activity: { line: 9, at: 500 } }],
        [4, { activity: { line: 1, at: 1 } }],
        [5, null],
      ]),
    );
    expect(peers).toEqual([
      { id: "u1", name: "Ana", color: "#123456", status: "busy", line: 3, lastActive: 500 },
      { id: "u2", name: "Someone", color: presenceColor("u2"), status: "", line: null, lastActive: null },
    ]);
  });

  it.each([
    ["url(https://evil.test/p.png)"],
    ["red; background: url(//evil.test)"],
    ["var(--x)"],
    ["#12345g"],
    [42],
  ])("a colour that is not hex (%s) takes the user's default", (color) => {
    const [peer] = collectPeers(awarenessOf([[1, { user: { id: "u1", name: "Ana", color } }]]));
    expect(peer!.color).toBe(presenceColor("u1"));
  });

  it.each([["#abc"], ["#aabbcc"], ["#aabbccdd"]])("a hex colour (%s) is kept", (color) => {
    expect(collectPeers(awarenessOf([[1, { user: { id: "u1", color } }]]))[0]!.color).toBe(color);
  });

  it("malformed activity fields are left empty", () => {
    const [peer] = collectPeers(awarenessOf([[1, { user: { id: "u1" }, activity: { line: "3", at: NaN } }]]));
    expect([peer!.line, peer!.lastActive]).toEqual([null, null]);
  });
});
