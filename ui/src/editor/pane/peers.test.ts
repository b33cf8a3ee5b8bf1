import { describe, expect, it } from "vitest";
import { userColor } from "../../components/presence";
import { collectPeers, newPings } from "./peers";

describe("collectPeers", () => {
  it("one entry per user, filled from later states of the same user", () => {
    const states = new Map<number, Record<string, unknown>>([
      [1, { user: { id: "u1", name: "Ana" } }],
      [2, { user: { id: "u2" }, activity: { line: 4, at: 100 } }],
      [3, { user: { id: "u1", color: "#fff", status: "busy" }, activity: { line: 9, at: 500 } }],
      [4, { activity: { line: 1, at: 1 } }],
    ]);
    expect(collectPeers(states)).toEqual([
      { id: "u1", name: "Ana", color: userColor("u1"), status: "busy", line: 9, lastActive: 500 },
      { id: "u2", name: "Someone", color: userColor("u2"), status: "", line: 4, lastActive: 100 },
    ]);
  });
});

describe("newPings", () => {
  const now = 50_000;
  const states = new Map<number, Record<string, unknown>>([
    [7, { ping: { to: "me", from: "Ana", at: now - 1000 } }],
    [8, { ping: { to: "me", from: "Bo", at: now - 10_001 } }],
    [9, { ping: { to: "someone-else", from: "Cy", at: now } }],
    [10, { ping: { to: "me", at: now } }],
  ]);
  it("takes fresh pings for me once each", () => {
    const seen = new Set<string>();
    expect(newPings(states, "me", seen, now).map((p) => p.from)).toEqual(["Ana", "Someone"]);
    expect(newPings(states, "me", seen, now)).toEqual([]);
  });
  it("signed out, nobody pings me", () => {
    expect(newPings(states, null, new Set(), now)).toEqual([]);
  });
});
