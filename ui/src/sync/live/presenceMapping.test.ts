import { describe, expect, it } from "vitest";
import { presenceColor } from "../../components/presence";
import type { PresenceEntry } from "../../store/types";
import { applyPeerPresence, localPresence, peerColour } from "./presenceMapping";

describe("a peer's colour", () => {
  it.each([
    ["#1a2b3c", "#1a2b3c"],
    ["#abc", "#abc"],
    ["#11223344", "#11223344"],
    ["url(https://tracker.example/p.png)", null],
    ["red; background-image: url(x)", null],
    ["#12345g", null],
    ["", null],
    [42, null],
    [undefined, null],
  ])("%s becomes %s", (color, expected) => {
    expect(peerColour("user-7", color)).toBe(expected ?? presenceColor("user-7"));
  });
});

describe("received presence", () => {
  const p = (userId: string, docId: string | null, color = "#ffffff") => ({ userId, docId, name: userId, color, status: "online" });

  it("ignores the user's own id, replaces a member's entry, and removes it on a null document", () => {
    const peers = new Map<string, PresenceEntry>();
    expect(applyPeerPresence(peers, "me", p("me", "d1"))).toBe(false);
    expect(applyPeerPresence(peers, "me", p("ann", "d1"))).toBe(true);
    expect(applyPeerPresence(peers, "me", p("ann", "d2", "url(https://x.example/a)"))).toBe(true);
    expect([...peers.values()]).toEqual([{ userId: "ann", docId: "d2", name: "ann", color: presenceColor("ann"), status: "online" }]);
    expect(applyPeerPresence(peers, "me", p("ann", null))).toBe(true);
    expect(peers.size).toBe(0);
    expect(applyPeerPresence(peers, "me", p("bob", null))).toBe(false);
  });

  it("sends no document while invisible, and keeps the status", () => {
    expect(localPresence("me", "Me", "invisible", "d1")).toEqual({ docId: null, name: "Me", color: presenceColor("me"), status: "invisible" });
    expect(localPresence("me", "Me", "busy", "d1").docId).toBe("d1");
  });
});
