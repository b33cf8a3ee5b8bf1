// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeCore } from "../testkit";
import { withKeyLabels } from "../components/keyLabel";
import { STARTER_NOTES } from "./starterNotes";
import { writeStarterContent } from "./writeStarterContent";

afterEach(() => vi.restoreAllMocks());

describe("writeStarterContent", () => {
  it.each([
    ["linux", "| New note | Ctrl+N |", "| Bold / italic | Ctrl+B / Ctrl+I |"],
    ["windows", "| New note | Ctrl+N |", "| Bold / italic | Ctrl+B / Ctrl+I |"],
    ["macos", "| New note | ⌘N |", "| Bold / italic | ⌘B / ⌘I |"],
  ])("on %s names the keys in the platform's own way", async (platform, newNote, bold) => {
    document.documentElement.setAttribute("data-platform", platform);
    const core = installFakeCore({ write_note: null });
    await writeStarterContent(1);
    const written = core.calls.map((c) => String(c.args.content));
    const shortcuts = written[STARTER_NOTES.findIndex((n) => n.path === "Getting Started/Keyboard shortcuts.md")]!;
    expect(shortcuts).toContain(newNote);
    expect(shortcuts).toContain(bold);
    expect(written.some((t) => t.includes(platform === "macos" ? "Ctrl+" : "⌘"))).toBe(false);
    document.documentElement.removeAttribute("data-platform");
    core.uninstall();
  });


  it("writes the 18 notes in order, pinned to the epoch, and answers the welcome note", async () => {
    const core = installFakeCore({ write_note: null });
    expect(await writeStarterContent(7)).toBe("Welcome.md");
    expect(core.calls.map((c) => c.args)).toEqual(
      STARTER_NOTES.map((n) => ({ path: n.path, content: withKeyLabels(n.body, "linux"), expectedEpoch: 7 })),
    );
    expect(new Set(core.calls.map((c) => c.command))).toEqual(new Set(["write_note"]));
  });

  it.each([
    ["a failed write", "could not write", 0],
    ["a write after another vault opened", "vault-mismatch: caller pinned vault epoch 3, but epoch 4 is open", 4],
    ["the last write", "disk full", 17],
  ])("stops at %s: the rest are not written, it logs and answers null", async (_, error, failAt) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    const core = installFakeCore();
    const writing = writeStarterContent(3);
    for (let i = 0; i < failAt; i++) (await core.nextAfterSettle("write_note")).resolve(null);
    (await core.nextAfterSettle("write_note")).reject(error);
    expect(await writing).toBeNull();
    expect(core.callsOf("write_note").map((c) => c.args.path)).toEqual(
      STARTER_NOTES.slice(0, failAt + 1).map((n) => n.path),
    );
    expect(logged).toHaveBeenCalledWith("[seed] failed to write starter content", error);
  });

  it("writes one note at a time", async () => {
    const core = installFakeCore();
    void writeStarterContent(1);
    (await core.nextAfterSettle("write_note")).resolve(null);
    await core.nextAfterSettle("write_note");
    expect(core.calls.map((c) => c.state)).toEqual(["resolved", "pending"]);
  });
});
