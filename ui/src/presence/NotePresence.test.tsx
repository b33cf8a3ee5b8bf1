import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { OFFLINE_COLOR } from "../components/presence";
import { useApp } from "../store";
import { NotePresence } from "./NotePresence";

let awareness: Awareness;
const chime = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(5_000_000);
  awareness = new Awareness(new Y.Doc());
  awareness.setLocalStateField("user", { id: "me", name: "Me" });
  chime.mockClear();
  useApp.setState({
    session: { user: { id: "me", name: "Me", email: "me@x", image: null }, activeOrganizationId: "o" },
    mentionSound: true,
    syncEnabled: true,
    syncStatus: "synced",
  });
});

afterEach(() => {
  cleanup();
  awareness.destroy();
  vi.useRealTimers();
  useApp.setState({ session: null, mentionSound: true, syncEnabled: false, syncStatus: "offline" });
});

// Another client's state, as the provider applies it.
const remote = (clientId: number, state: Record<string, unknown> | null) =>
  act(() => {
    if (state) awareness.states.set(clientId, state);
    else awareness.states.delete(clientId);
    awareness.emit("change", [{ added: [], updated: state ? [clientId] : [], removed: state ? [] : [clientId] }, "remote"]);
  });
const ana = { id: "ana", name: "Ana" };
const toast = () => document.querySelector(".ping-toast")?.textContent ?? null;

describe("the note's people", () => {
  it("nothing is shown without a user in the awareness, then the bar follows the awareness", () => {
    awareness.setLocalState(null);
    const { container } = render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    expect(container.innerHTML).toBe("");
    remote(7, { user: ana });
    expect(screen.getByRole("button", { name: "1 here: Ana" })).toBeTruthy();
    remote(7, null);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    [true, "synced", false],
    [true, "connecting", false],
    [true, "read-only", false],
    [true, "offline", true],
    [false, "synced", true],
  ])("sync on %s, status %s: the bar's avatars grey %s", (syncEnabled, syncStatus, grey) => {
    useApp.setState({ syncEnabled, syncStatus });
    remote(7, { user: { ...ana, color: "#112233" } });
    const { container } = render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    const avatar = container.querySelector('.presence-bar .presence-avatar[title="Ana"]') as HTMLElement;
    expect(avatar.style.getPropertyValue("--user-color")).toBe(grey ? OFFLINE_COLOR : "#112233");
  });

  it("the roster opens on entry, closes 140 ms after leaving unless entered again, and at once on Escape or an outside press", () => {
    render(
      <div>
        <button type="button">elsewhere</button>
        <NotePresence awareness={awareness} notePath="a.md" chime={chime} />
      </div>,
    );
    const controls = document.querySelector(".presence-controls")!;
    const rosterShown = () => document.querySelector(".peer-roster") !== null;
    fireEvent.pointerEnter(controls);
    expect(rosterShown()).toBe(true);
    fireEvent.pointerLeave(controls);
    act(() => vi.advanceTimersByTime(139));
    fireEvent.pointerEnter(controls);
    act(() => vi.advanceTimersByTime(500));
    expect(rosterShown()).toBe(true);
    fireEvent.pointerLeave(controls);
    act(() => vi.advanceTimersByTime(140));
    expect(rosterShown()).toBe(false);
    fireEvent.pointerEnter(controls);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(rosterShown()).toBe(false);
    fireEvent.click(screen.getByRole("button", { name: /^1 here/ }));
    expect(rosterShown()).toBe(true);
    fireEvent.pointerDown(screen.getByText("elsewhere"));
    expect(rosterShown()).toBe(false);
  });

  it("a ping from the roster goes into the own awareness under the sender's name", () => {
    remote(7, { user: ana });
    render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    fireEvent.pointerEnter(document.querySelector(".presence-controls")!);
    expect(screen.getByText("Me (you)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Ping" }));
    expect(awareness.getLocalState()?.ping).toEqual({ to: "ana", name: "Me", at: 5_000_000 });
    expect(screen.getByRole("button", { name: "✓" })).toHaveProperty("disabled", true);
  });
});

describe("pings received", () => {
  const pingFrom = (clientId: number, name: string, at: number, to = "me") => remote(clientId, { user: { id: name.toLowerCase(), name }, ping: { to, name, at } });

  it("a fresh ping chimes and shows the toast for 4 s; its repeat, an 11 s old one and one for another user do nothing", () => {
    render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    pingFrom(7, "Ana", Date.now());
    expect(toast()).toBe("🔔 Ana pinged you");
    expect(chime).toHaveBeenCalledTimes(1);
    act(() => vi.advanceTimersByTime(4000));
    expect(toast()).toBeNull();
    // the same ping again (another field of that client changed)
    remote(7, { user: { id: "ana", name: "Ana", status: "away" }, ping: { to: "me", name: "Ana", at: Date.now() - 4000 } });
    pingFrom(8, "Bo", Date.now() - 11_000);
    pingFrom(9, "Cy", Date.now(), "someone-else");
    expect(toast()).toBeNull();
    expect(chime).toHaveBeenCalledTimes(1);
  });

  it("with the sound off the toast shows without the chime", () => {
    useApp.setState({ mentionSound: false });
    render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    pingFrom(7, "Ana", Date.now());
    expect(toast()).toBe("🔔 Ana pinged you");
    expect(chime).not.toHaveBeenCalled();
  });

  it("a later ping shows its own name; the earlier one's timer may clear it", () => {
    render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    pingFrom(7, "Ana", Date.now());
    act(() => vi.advanceTimersByTime(3000));
    pingFrom(8, "Bo", Date.now());
    expect(toast()).toBe("🔔 Bo pinged you");
    act(() => vi.advanceTimersByTime(1000));
    expect(toast()).toBeNull();
  });

  it("the remembered pings go with the note: a new opening shows a still-fresh ping again", () => {
    const first = render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    pingFrom(7, "Ana", Date.now());
    first.unmount();
    render(<NotePresence awareness={awareness} notePath="a.md" chime={chime} />);
    expect(toast()).toBe("🔔 Ana pinged you");
    expect(chime).toHaveBeenCalledTimes(2);
  });
});
