import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { sha256Text } from "../bridge/sha256Text";
import { useApp } from "../store";
import { fakeServer, settle, type FakeServer } from "../testkit";
import { HistoryButton } from "./HistoryButton";
import { liveText, toastList, useServices } from "./testing";
import { VersionHistoryPanel } from "./VersionHistoryPanel";
import { VersionPanelSlot } from "./VersionPanelSlot";

const PREVIEW_CLEAR_MS = 140;
const EMPTY_TEXT =
  "No versions yet. One is captured automatically a few minutes after you stop editing, and always just before a revert.";

const DOC = "doc-1";
const NOW = Date.now();
const minutesAgo = (m: number) => new Date(NOW - m * 60_000).toISOString();

let server: FakeServer;
let services: ReturnType<typeof useServices>;
let versions: Array<Record<string, unknown>>;

async function versionsOf(texts: string[]) {
  return Promise.all(
    texts.map(async (text, i) => ({
      id: 10 - i,
      createdAt: minutesAgo(5 * (i + 1)),
      authorName: i === 0 ? "Ada" : null,
      authorId: "u-bo",
      cause: i === 2 ? "pre-revert" : "auto",
      size: text.length,
      sha256: await sha256Text(text),
    })),
  );
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(NOW);
  server = fakeServer();
  services = useServices(server.api);
  versions = await versionsOf(["third", "second", "first"]);
  server.answer("listNoteVersions", () => versions);
  server.answer("getNoteVersion", (_doc: string, id: number) => ({ content: `text of ${id}` }));
  server.answer("revertNoteToVersion", () => ({}));
});

afterEach(() => {
  cleanup();
  services.restore();
  vi.useRealTimers();
});

const rows = () => [...document.querySelectorAll(".version-row")] as HTMLElement[];
const panel = () => document.querySelector(".version-panel") as HTMLElement;
const key = (k: string) => fireEvent.keyDown(panel(), { key: k });
const flush = () => act(() => settle());
// The fingerprint is a real SHA-256 (crypto.subtle), which finishes off the
// main thread: on a loaded machine it can take longer than a settle, so wait
// for what it leads to (up to 5 s of real time).
async function until(test: () => boolean) {
  const end = performance.now() + 5000;
  while (!test() && performance.now() < end) await act(() => new Promise<void>((r) => setImmediate(r)));
}
const isCurrent = (row: number) => rows()[row]?.className.includes("is-current") ?? false;

async function openPanel(text = liveText(DOC, "unrelated")) {
  await act(() => useApp.getState().openVersionPanel(DOC));
  render(<VersionHistoryPanel docId={DOC} textSource={text} />);
  await flush();
  return text;
}

describe("the version history panel", () => {
  it("lists the current row and each version with its time, author, cause and size, and takes the focus", async () => {
    await openPanel();
    expect(document.activeElement).toBe(panel());
    expect(panel().getAttribute("aria-label")).toBe("Version history");
    expect(rows().map((r) => r.querySelector(".version-when")?.textContent)).toEqual(["Current", "5m ago", "10m ago", "15m ago"]);
    expect(rows().map((r) => r.querySelector(".version-meta")?.textContent)).toEqual([
      "What’s in the editor right now",
      "Ada · Auto-saved · 5 B",
      "Unknown · Auto-saved · 6 B",
      "Unknown · Before revert · 5 B",
    ]);
    expect(rows()[0]!.className).toBe("version-row current-row active");
  });

  it("says so when the note has no versions yet", async () => {
    versions = [];
    await openPanel();
    expect(screen.getByText(EMPTY_TEXT)).toBeTruthy();
  });

  it("marks the version equal to the editor's text as current, and drops the mark 250 ms after an edit", async () => {
    const text = await openPanel(liveText(DOC, "second"));
    const revertOf = (row: number) => rows()[row]!.querySelector("button") as HTMLButtonElement;
    await until(() => isCurrent(2));
    expect(rows()[2]!.className).toContain("is-current");
    expect(rows()[2]!.querySelector(".version-badge")?.textContent).toBe("Current");
    expect([revertOf(2).disabled, revertOf(2).title]).toEqual([true, "This is already what the note says"]);
    expect([revertOf(1).disabled, revertOf(1).title]).toEqual([false, "Replace the note with this version"]);

    act(() => text.ytext.insert(6, "!"));
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(rows()[2]!.className).toContain("is-current");
    act(() => text.ytext.insert(7, "!"));
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(rows()[2]!.className).toContain("is-current");
    await act(() => vi.advanceTimersByTimeAsync(60));
    await until(() => !rows().some((r) => r.className.includes("is-current")));
    expect(rows().some((r) => r.className.includes("is-current"))).toBe(false);

    // the text back as it was: the mark returns
    act(() => text.ytext.delete(6, 2));
    await act(() => vi.advanceTimersByTimeAsync(250));
    await until(() => isCurrent(2));
    expect(rows()[2]!.className).toContain("is-current");
  });

  it("after a revert two versions hold the editor's text: only the newer is marked current, neither can be reverted to", async () => {
    versions = await versionsOf(["second", "third", "second"]);
    await openPanel(liveText(DOC, "second"));
    await until(() => isCurrent(1));
    expect(rows().map((r) => r.querySelector(".version-badge")?.textContent ?? null)).toEqual([null, "Current", null, null]);
    expect(rows().map((r) => r.querySelector<HTMLButtonElement>("button.version-revert")?.disabled ?? null)).toEqual([null, true, false, true]);
  });

  it("steps with the keys, wrapping, and previews what it lands on", async () => {
    await openPanel();
    key("ArrowUp");
    await flush();
    expect(rows()[3]!.className).toContain("active");
    expect(server.callsOf("getNoteVersion")).toEqual([[DOC, 8]]);
    expect(useApp.getState().versionPreview).toEqual({ versionId: "8", content: "text of 8" });
    key("ArrowDown");
    expect(rows()[0]!.className).toContain("active");
    expect(useApp.getState().versionPreview).toBeNull();
    key("End");
    await flush();
    key("Home");
    expect(rows()[0]!.className).toContain("active");
    expect(useApp.getState().versionPreview).toBeNull();
  });

  it("keeps a hover preview when the pointer comes back within 140 ms, and clears it otherwise", async () => {
    await openPanel();
    const list = document.querySelector(".version-list") as HTMLElement;
    fireEvent.pointerEnter(rows()[1]!);
    await flush();
    expect(useApp.getState().versionPreview?.versionId).toBe("10");
    fireEvent.pointerLeave(list);
    await act(() => vi.advanceTimersByTimeAsync(PREVIEW_CLEAR_MS - 40));
    fireEvent.pointerEnter(rows()[1]!);
    await act(() => vi.advanceTimersByTimeAsync(PREVIEW_CLEAR_MS * 2));
    expect(useApp.getState().versionPreview?.versionId).toBe("10");
    // the version on show is not fetched again
    expect(server.callsOf("getNoteVersion")).toHaveLength(1);

    fireEvent.pointerLeave(list);
    await act(() => vi.advanceTimersByTimeAsync(PREVIEW_CLEAR_MS - 1));
    expect(useApp.getState().versionPreview).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(useApp.getState().versionPreview).toBeNull();
  });

  it("reverts with Enter, clears the preview, lists again and says which version it went back to", async () => {
    await openPanel();
    key("ArrowDown");
    key("ArrowDown");
    await flush();
    expect(useApp.getState().versionPreview?.versionId).toBe("9");
    key("Enter");
    expect(useApp.getState().versionPreview).toBeNull();
    await flush();
    expect(server.callsOf("revertNoteToVersion")).toEqual([[DOC, 9]]);
    expect(server.callsOf("listNoteVersions")).toHaveLength(2);
    expect(toastList()).toEqual([["Reverted to the version from 10m ago", "success"]]);
  });

  it("a revert that fails shows the server's message and leaves the list as it was", async () => {
    await openPanel();
    const held = server.hold("revertNoteToVersion");
    const button = rows()[1]!.querySelector("button") as HTMLButtonElement;
    fireEvent.click(button);
    await flush();
    expect(button.disabled).toBe(true);
    // Enter while one revert runs starts no second one
    key("ArrowDown");
    key("Enter");
    expect(held).toHaveLength(1);
    held[0]!.reject(new Error("This note is locked"));
    await flush();
    expect(toastList()).toEqual([["This note is locked", "error"]]);
    expect(server.callsOf("listNoteVersions")).toHaveLength(1);
    expect(rows()).toHaveLength(4);
    expect(button.disabled).toBe(false);
  });

  it("closes on Escape, on the close button and on a press outside, but not on the history button", async () => {
    await openPanel();
    render(<HistoryButton docId={DOC} />);
    const toggle = screen.getByRole("button", { name: "Version history" });
    expect(toggle.getAttribute("aria-pressed")).toBe("true");
    fireEvent.pointerDown(panel());
    fireEvent.pointerDown(toggle);
    expect(useApp.getState().versionPanelDocId).toBe(DOC);
    fireEvent.pointerDown(document.body);
    expect(useApp.getState().versionPanelDocId).toBeNull();
    expect(toggle.getAttribute("aria-pressed")).toBe("false");

    for (const closeIt of [() => key("Escape"), () => fireEvent.click(screen.getByRole("button", { name: "Close version history" }))]) {
      await act(() => useApp.getState().openVersionPanel(DOC));
      closeIt();
      expect(useApp.getState().versionPanelDocId).toBeNull();
    }
  });

  it("drops a late list of another note", async () => {
    const held = server.hold("listNoteVersions");
    void useApp.getState().openVersionPanel("doc-a");
    void useApp.getState().openVersionPanel(DOC);
    render(<VersionHistoryPanel docId={DOC} textSource={liveText(DOC, "")} />);
    expect(screen.getByText("Loading…")).toBeTruthy();
    held[0]!.resolve(versions);
    await flush();
    expect(screen.getByText("Loading…")).toBeTruthy();
    held[1]!.resolve([]);
    await flush();
    expect(screen.getByText(EMPTY_TEXT)).toBeTruthy();
  });
});

describe("the panel's place in the layout", () => {
  const reduceMotion = (on: boolean) =>
    Object.defineProperty(window, "matchMedia", {
      configurable: true,
      writable: true,
      value: (query: string) => ({
        matches: on && query.includes("prefers-reduced-motion"),
        media: query,
        addEventListener: () => {},
        removeEventListener: () => {},
      }),
    });

  it.each([
    [false, 280],
    [true, 120],
  ])("with reduced motion %s, it stays while it leaves for %i ms and then goes", async (reduced, ms) => {
    reduceMotion(reduced);
    render(<VersionPanelSlot />);
    await act(() => useApp.getState().openVersionPanel(DOC));
    expect(panel().className).toBe("version-panel");
    act(() => useApp.getState().closeVersionPanel());
    expect(panel().className).toBe("version-panel is-leaving");
    // what was listed stays on show while it leaves
    expect(rows()).toHaveLength(4);
    await act(() => vi.advanceTimersByTimeAsync(ms - 1));
    expect(panel()).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(panel()).toBeNull();
  });

  it("a failure inside the panel closes it", async () => {
    reduceMotion(true);
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<VersionPanelSlot />);
    await act(() => useApp.getState().openVersionPanel(DOC));
    expect(panel()).not.toBeNull();
    // a list that is not one makes the panel's rendering throw
    act(() => useApp.setState({ noteVersions: { versions: [] } as unknown as [] }));
    expect(useApp.getState().versionPanelDocId).toBeNull();
    quiet.mockRestore();
  });
});
