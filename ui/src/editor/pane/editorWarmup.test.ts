// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeCore, type FakeCore } from "../../testkit";
import { currentEditor } from "./currentEditor";
import { editorWarmup, noteAsked, warmEditor, warmupNote } from "./editorWarmup";

let core: FakeCore | null = null;
afterEach(() => core?.uninstall());

describe("warmEditor", () => {
  it("draws the note out of the page's queries and leaves the page, the core and the pane as it found them", async () => {
    core = installFakeCore();
    const parent = document.createElement("div");
    document.body.appendChild(parent);
    const stylesBefore = document.head.innerHTML;
    const done = warmEditor(parent);
    const host = parent.firstElementChild as HTMLElement;
    expect(host.shadowRoot?.querySelector(".cm-content")?.textContent).toContain("Paragraph 0 links to");
    expect(host.getAttribute("aria-hidden")).toBe("true");
    expect(document.querySelector(".cm-content")).toBeNull();
    await done;
    expect(parent.childNodes.length).toBe(0);
    expect(document.head.innerHTML).toBe(stylesBefore);
    expect(core.calls).toEqual([]);
    expect(currentEditor()).toBeNull();
    parent.remove();
  });

  it("holds every kind of block the preview draws", () => {
    const note = warmupNote();
    for (const kind of [/^# /m, /^\| --- /m, /^<div /m, /^!\[/m, /^- \[ \] /m, /^> /m, /^```js$/m, /\[\[[^\]]+\]\]/]) {
      expect(note).toMatch(kind);
    }
  });
});

describe("editorWarmup", () => {
  const deps = (editorShown: boolean, warm = vi.fn(async () => {})) => ({ idle: vi.fn(async () => {}), editorShown: () => editorShown, warm });

  it.each([
    { editorShown: false, warms: 1 },
    { editorShown: true, warms: 0 },
  ])("warms at most once per page (an editor already shown: $editorShown)", async ({ editorShown, warms }) => {
    const d = deps(editorShown);
    const start = editorWarmup(d);
    await Promise.all([start(), start()]);
    await start();
    expect(d.idle).toHaveBeenCalledTimes(1);
    expect(d.warm).toHaveBeenCalledTimes(warms);
  });

  it("waits for the idle page before drawing", async () => {
    let idle!: () => void;
    const warm = vi.fn(async () => {});
    const start = editorWarmup({ idle: () => new Promise<void>((r) => (idle = r)), editorShown: () => false, warm });
    const done = start();
    await Promise.resolve();
    expect(warm).not.toHaveBeenCalled();
    idle();
    await done;
    expect(warm).toHaveBeenCalledTimes(1);
  });

  it("a failed warming is only reported: opening a note does not depend on it", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const start = editorWarmup(deps(false, vi.fn(async () => Promise.reject(new Error("no layout")))));
    await expect(start()).resolves.toBeUndefined();
    expect(warn).toHaveBeenCalledTimes(1);
    warn.mockRestore();
  });

  // A note asked for at once after the vault opened would wait behind the
  // warm editor's drawing; its own editor warms the session instead.
  it.each([
    [{ openingNotePath: "big.md", openNote: null }, true],
    [{ openingNotePath: null, openNote: { path: "a.md" } }, true],
    [{ openingNotePath: null, openNote: null }, false],
  ])("a note opening or open counts as shown (%o)", async (store, asked) => {
    expect(noteAsked(store)).toBe(asked);
    const d = deps(noteAsked(store));
    await editorWarmup(d)();
    expect(d.warm).toHaveBeenCalledTimes(asked ? 0 : 1);
  });
});
