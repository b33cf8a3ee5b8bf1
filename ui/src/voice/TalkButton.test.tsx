import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useApp } from "../store";
import { TalkButton } from "./TalkButton";

vi.mock("./recorder", () => ({ warmRecorder: vi.fn() }));

let calls: string[];
beforeEach(() => {
  calls = [];
  useApp.setState({
    broadcasting: false,
    voiceSpeakers: [],
    voiceError: null,
    syncEnabled: true,
    vault: { path: "/v", name: "v", epoch: 1 },
    startBroadcast: async () => void calls.push("start"),
    stopBroadcast: async () => void calls.push("stop"),
    clearVoiceError: () => {
      calls.push("clear");
      useApp.setState({ voiceError: null });
    },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const button = () => screen.getByRole("button", { name: /talk/i });

describe("TalkButton", () => {
  it("warms the recorder when it mounts", async () => {
    const { warmRecorder } = await import("./recorder");
    render(<TalkButton />);
    expect(warmRecorder).toHaveBeenCalled();
  });

  it("a primary pointer press starts, a pointer-up anywhere stops; other buttons do nothing", () => {
    render(<TalkButton />);
    fireEvent.pointerDown(button(), { button: 2 });
    expect(calls).toEqual([]);
    fireEvent.pointerDown(button(), { button: 0 });
    fireEvent.pointerDown(button(), { button: 0 });
    fireEvent.pointerUp(window);
    fireEvent.pointerUp(window);
    expect(calls).toEqual(["start", "stop"]);
  });

  it("Space and Enter hold it, ignoring the key's auto-repeat", () => {
    render(<TalkButton />);
    fireEvent.keyDown(button(), { key: " " });
    fireEvent.keyDown(button(), { key: " ", repeat: true });
    fireEvent.keyUp(button(), { key: " " });
    fireEvent.keyDown(button(), { key: "Enter" });
    fireEvent.keyDown(button(), { key: "Enter", repeat: true });
    fireEvent.keyUp(button(), { key: "Enter" });
    fireEvent.keyDown(button(), { key: "a" });
    expect(calls).toEqual(["start", "stop", "start", "stop"]);
  });

  it.each([
    ["the button losing focus (its key-up would never come)", () => fireEvent.blur(button())],
    ["the window losing focus", () => fireEvent.blur(window)],
    ["pointer cancel", () => fireEvent.pointerCancel(window)],
    [
      "the page being hidden",
      () => {
        Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
        fireEvent(document, new Event("visibilitychange"));
        Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
      },
    ],
    ["sync turning off", () => act(() => useApp.setState({ syncEnabled: false }))],
    ["another vault opening", () => act(() => useApp.setState({ vault: { path: "/w", name: "w", epoch: 2 } }))],
  ])("a held key press is released by %s", (_what, end) => {
    render(<TalkButton />);
    fireEvent.keyDown(button(), { key: " " });
    end();
    expect(calls).toEqual(["start", "stop"]);
  });

  it("is released when it unmounts", () => {
    const { unmount } = render(<TalkButton />);
    fireEvent.pointerDown(button(), { button: 0 });
    unmount();
    expect(calls).toEqual(["start", "stop"]);
  });

  it("shows live and pressed while broadcasting, and who is talking while receiving", () => {
    render(<TalkButton />);
    act(() => useApp.setState({ broadcasting: true }));
    expect(button().className).toBe("icon-btn talk-btn live");
    expect(button().getAttribute("aria-pressed")).toBe("true");
    act(() =>
      useApp.setState({
        broadcasting: false,
        voiceSpeakers: [
          { userId: "a", name: "Ana", color: "#123456" },
          { userId: "b", name: "Bo", color: "" },
        ],
      }),
    );
    expect(button().className).toBe("icon-btn talk-btn receiving");
    expect(button().getAttribute("aria-label")).toBe("Ana is talking. Press and hold to talk");
    expect(button().getAttribute("title")).toBe("Press and hold to talk");
    const note = screen.getByText("Ana +1 talking");
    expect(note.className).toBe("talk-note talking");
    expect(note.getAttribute("aria-live")).toBe("polite");
    expect((note.querySelector(".talk-dot") as HTMLElement).style.background).toBe("#123456");
  });

  it("shows an error for 4 s, then clears it", () => {
    vi.useFakeTimers();
    render(<TalkButton />);
    act(() => useApp.setState({ voiceError: "Couldn't open the microphone." }));
    expect(screen.getByText("Couldn't open the microphone.").className).toBe("talk-note");
    act(() => vi.advanceTimersByTime(3999));
    expect(calls).toEqual([]);
    act(() => vi.advanceTimersByTime(1));
    expect(calls).toEqual(["clear"]);
    expect(screen.queryByText("Couldn't open the microphone.")).toBeNull();
  });
});
