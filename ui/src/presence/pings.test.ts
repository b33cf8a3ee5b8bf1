import { describe, expect, it } from "vitest";
import { newPings, pingField } from "./pings";

const NOW = 1_000_000;
const OWN = 1;

describe("newPings", () => {
  it.each([
    ["a fresh ping for me", { to: "me", name: "Ana", at: NOW - 1000 }, ["Ana"]],
    ["a ping without a name", { to: "me", at: NOW }, ["Someone"]],
    ["exactly 10 s old", { to: "me", name: "Ana", at: NOW - 10_000 }, ["Ana"]],
    ["11 s old", { to: "me", name: "Ana", at: NOW - 11_000 }, []],
    ["for another user", { to: "bo", name: "Ana", at: NOW }, []],
    ["without a time", { to: "me", name: "Ana" }, []],
  ])("%s", (_name, ping, names) => {
    const states = new Map([[7, { ping }]]);
    expect(newPings(states, OWN, "me", new Set(), NOW).map((p) => p.name)).toEqual(names);
  });

  it("the same client and time count once; a new time from that client counts again", () => {
    const seen = new Set<string>();
    const states = new Map([[7, { ping: { to: "me", name: "Ana", at: NOW } }]]);
    expect(newPings(states, OWN, "me", seen, NOW)).toHaveLength(1);
    expect(newPings(states, OWN, "me", seen, NOW + 1)).toEqual([]);
    states.set(7, { ping: { to: "me", name: "Ana", at: NOW + 2 } });
    expect(newPings(states, OWN, "me", seen, NOW + 2).map((p) => p.key)).toEqual([`7:${NOW + 2}`]);
  });

  it("nothing for a signed-out user, nor from the own client", () => {
    const states = new Map([[OWN, { ping: { to: "me", name: "Me", at: NOW } }]]);
    expect(newPings(states, OWN, "me", new Set(), NOW)).toEqual([]);
    expect(newPings(new Map([[7, { ping: { to: "me", at: NOW } }]]), OWN, null, new Set(), NOW)).toEqual([]);
  });
});

describe("pingField", () => {
  it.each([
    [{ name: "Ana", email: "a@x" }, "Ana"],
    [{ name: "", email: "a@x" }, "a@x"],
    [null, "Someone"],
  ])("the sender's name is %j → %s", (sender, name) => {
    expect(pingField("bo", sender, 5)).toEqual({ to: "bo", name, at: 5 });
  });
});
