import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import type { PresenceEntry } from "../store/types";
import { TreePresence, TreeSyncBadge } from "./TreeBadges";

afterEach(cleanup);

const who = (userId: string, status: string): PresenceEntry => ({ docId: "d", userId, name: userId.toUpperCase(), color: "#123456", status });

it("draws two avatars and +2 for four viewers, with tones and the unreachable colour", () => {
  render(<TreePresence viewers={[who("a", "online"), who("b", "invisible"), who("c", "away"), who("d", "busy")]} />);
  const group = document.querySelector(".tree-presence")!;
  expect(group.getAttribute("aria-label")).toBe("Viewing: A, B, C, D");
  const avatars = [...group.querySelectorAll<HTMLElement>(".tree-presence-avatar")];
  expect(avatars.map((a) => a.className)).toEqual(["tree-presence-avatar tone-online", "tree-presence-avatar tone-offline offline"]);
  expect(avatars[1]!.style.background).toMatch(/#94a3b8|rgb\(148, 163, 184\)/);
  expect(group.querySelector(".tree-presence-overflow")!.textContent).toBe("+2");
});

it("a folder catching up shows its count, a settled one a dot", () => {
  render(<TreeSyncBadge badge={{ state: "syncing", progress: { done: 2, total: 7 }, title: "5 of 10 notes synced" }} />);
  const badge = document.querySelector(".tree-sync")!;
  expect([badge.className, badge.getAttribute("aria-label"), badge.textContent]).toEqual(["tree-sync syncing", "5 of 10 notes synced", "2/7"]);
  cleanup();
  render(<TreeSyncBadge badge={{ state: "error", progress: null, title: "x" }} />);
  expect(document.querySelector(".tree-sync.error .sync-dot")).not.toBeNull();
});
