import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { OFFLINE_COLOR, presenceColor } from "../components/presence";
import { appServices, useApp } from "../store";
import type { Peer } from "./peers";
import { PeerRoster, peerDotClass, PeerRow, peerStatusText } from "./PeerRoster";
import { PresenceAvatar } from "./PresenceAvatar";
import { PresenceBar } from "./PresenceBar";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const peer = (id: string, over: Partial<Peer> = {}): Peer => ({ id, name: id.toUpperCase(), color: "#123456", status: "online", line: null, lastActive: null, ...over });
const avatarColour = (el: Element) => (el as HTMLElement).style.getPropertyValue("--user-color");

describe("PresenceBar", () => {
  it.each([
    [0, 0, null],
    [1, 1, null],
    [4, 4, null],
    [5, 3, "+2"],
    [12, 3, "+9"],
  ])("%i peers draw %i avatars and the overflow %s", (count, avatars, overflow) => {
    const peers = Array.from({ length: count }, (_, i) => peer(`p${i}`));
    const { container } = render(<PresenceBar peers={peers} open={false} onOpen={() => {}} />);
    expect(container.querySelectorAll(".presence-avatar:not(.presence-overflow)")).toHaveLength(avatars);
    expect(container.querySelector(".presence-overflow")?.textContent ?? null).toBe(overflow);
  });

  it("is labelled with the count and the names, and opens on a click", () => {
    const onOpen = vi.fn();
    render(<PresenceBar peers={[peer("ana"), peer("bo")]} open onOpen={onOpen} />);
    const bar = screen.getByRole("button", { name: "2 here: ANA, BO" });
    expect(bar.className).toBe("presence-bar open");
    fireEvent.click(bar);
    expect(onOpen).toHaveBeenCalled();
  });
});

describe("PresenceAvatar", () => {
  it.each([
    ["online", true, "presence-avatar tone-online", "#123456"],
    ["busy", true, "presence-avatar tone-busy", "#123456"],
    ["away", true, "presence-avatar tone-away offline", OFFLINE_COLOR],
    ["invisible", true, "presence-avatar tone-offline offline", OFFLINE_COLOR],
    ["online", false, "presence-avatar tone-online offline", OFFLINE_COLOR],
  ])("status %s, online %s", (status, online, className, colour) => {
    const { container } = render(<PresenceAvatar peer={peer("ana", { status })} online={online} />);
    const el = container.querySelector(".presence-avatar")!;
    expect(el.className).toBe(className);
    expect(avatarColour(el)).toBe(colour);
  });

  it("a colour that is not hex never reaches the style", () => {
    const { container } = render(<PresenceAvatar peer={peer("ana", { color: "url(https://evil.test/track.png)" })} />);
    const el = container.querySelector(".presence-avatar") as HTMLElement;
    expect(el.getAttribute("style")).not.toContain("url(");
    expect(avatarColour(el)).toBe(presenceColor("ana"));
  });
});

describe("PeerRow", () => {
  it.each([
    [{ status: "online", line: 12 }, "Editing line 12", "peer-dot tone-online active"],
    [{ status: "online", line: null }, "Viewing", "peer-dot tone-online"],
    [{ status: "away", line: 3 }, "Away", "peer-dot tone-away"],
    [{ status: "invisible", line: 3 }, "Away", "peer-dot tone-offline"],
    [{ status: "busy", line: 3 }, "Busy", "peer-dot tone-busy"],
    [{ status: "", line: 4, lastActive: 1_000_000 - 120_000 }, "Editing line 4 · 2m ago", "peer-dot tone-online active"],
  ])("%j reads %s", (over, text, dot) => {
    const p = peer("ana", over);
    expect(peerStatusText(p, 1_000_000)).toBe(text);
    expect(peerDotClass(p)).toBe(dot);
  });

  it("Ping once: the press stays inside the row, then a disabled ✓", () => {
    const onPing = vi.fn();
    const outer = vi.fn();
    render(
      <ul onClick={outer}>
        <PeerRow peer={peer("ana")} isSelf={false} now={0} onPing={onPing} />
      </ul>,
    );
    const button = screen.getByRole("button", { name: "Ping" });
    expect(button.title).toBe("Send a ping");
    fireEvent.click(button);
    expect(onPing).toHaveBeenCalledWith(expect.objectContaining({ id: "ana" }));
    expect(outer).not.toHaveBeenCalled();
    expect(button.textContent).toBe("✓");
    expect((button as HTMLButtonElement).disabled).toBe(true);
  });

  it("a name with markup is shown as its text", () => {
    const { container } = render(<PeerRow peer={peer("x", { name: '<img src="https://evil.test/x">' })} isSelf now={0} onPing={() => {}} />);
    expect(container.querySelector(".peer-name")!.textContent).toBe('<img src="https://evil.test/x"> (you)');
    expect(container.querySelector('img[src^="https://evil"]')).toBeNull();
    expect(screen.queryByRole("button")).toBeNull();
  });
});

describe("PeerRoster", () => {
  it.each([
    [1, "1 person here"],
    [3, "3 people here"],
  ])("%i peers: %s", (count, title) => {
    render(<PeerRoster peers={Array.from({ length: count }, (_, i) => peer(`p${i}`))} selfId="p0" onPing={() => {}} />);
    expect(screen.getByText(title)).toBeTruthy();
    expect(screen.getByText("P0 (you)")).toBeTruthy();
  });

  it("its clock moves the rows' times on every 15 seconds", () => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    render(<PeerRoster peers={[peer("p1", { lastActive: 1_000_000 - 30_000 })]} selfId={null} onPing={() => {}} />);
    expect(screen.getByText("Viewing · just now")).toBeTruthy();
    act(() => vi.advanceTimersByTime(15_000));
    expect(screen.getByText("Viewing · 1m ago")).toBeTruthy();
  });

  it("ends with the note's last edit when the registry knows the note", () => {
    vi.useFakeTimers();
    vi.setSystemTime(10_000_000);
    const registry = appServices.sync.registry;
    const getMapping = registry.getMapping;
    registry.getMapping = ((path: string) => (path === "a.md" ? { docId: "d1" } : null)) as typeof getMapping;
    useApp.setState({ noteLastEdited: { d1: { userId: "u9", name: "Ana", at: 10_000_000 - 3 * 3600_000 } } });
    try {
      const { container, rerender } = render(<PeerRoster peers={[peer("p0")]} selfId={null} onPing={() => {}} notePath="a.md" />);
      expect(screen.getByText("Recent activity")).toBeTruthy();
      expect(screen.getByText("edited 3h ago")).toBeTruthy();
      expect(container.querySelector(".recent-activity-row")!.getAttribute("title")).toBe("Edited by Ana · 3h ago");
      rerender(<PeerRoster peers={[peer("p0")]} selfId={null} onPing={() => {}} notePath="other.md" />);
      expect(screen.queryByText("Recent activity")).toBeNull();
    } finally {
      registry.getMapping = getMapping;
      useApp.setState({ noteLastEdited: {} });
    }
  });
});
