import { describe, expect, it, vi } from "vitest";
import { appendToast, createToastStore, type Toast, type ToastTone } from "./toastStore";

const t = (id: number, tone: ToastTone): Toast => ({ id, text: `t${id}`, tone, ttl: tone === "error" ? 0 : 4200 });
const tones: Record<string, ToastTone> = { s: "success", e: "error", n: "neutral" };
// "sesn" → toasts 1..4 with those tones.
const list = (pattern: string) => [...pattern].map((c, i) => t(i + 1, tones[c]));

describe("appendToast at the cap of four", () => {
  it.each([
    // existing, new tone, ids left
    ["", "s", [1]],
    ["sss", "s", [1, 2, 3, 4]],
    ["ssss", "s", [2, 3, 4, 5]],
    ["ssss", "e", [2, 3, 4, 5]],
    ["esss", "s", [1, 3, 4, 5]],
    ["eens", "n", [1, 2, 4, 5]],
    ["eeen", "s", [1, 2, 3, 5]],
    ["eeee", "s", [2, 3, 4, 5]],
    ["eeee", "e", [2, 3, 4, 5]],
  ])("%s + %s keeps %j", (existing, tone, ids) => {
    const next = appendToast(list(existing), t(existing.length + 1, tones[tone]));
    expect(next.map((x) => x.id)).toEqual(ids);
  });

  it("keeps the order oldest first and leaves the input alone", () => {
    const before = list("esss");
    const next = appendToast(before, t(5, "neutral"));
    expect(next.map((x) => x.tone)).toEqual(["error", "success", "success", "neutral"]);
    expect(before).toHaveLength(4);
  });
});

describe("toast store", () => {
  it("numbers toasts from 1, gives each tone its time, defaults to success", () => {
    const store = createToastStore();
    expect(store.show("Saved")).toBe(1);
    expect(store.show("Hmm", "neutral")).toBe(2);
    expect(store.show("Failed", "error")).toBe(3);
    expect(store.getToasts()).toEqual([
      { id: 1, text: "Saved", tone: "success", ttl: 4200 },
      { id: 2, text: "Hmm", tone: "neutral", ttl: 4200 },
      { id: 3, text: "Failed", tone: "error", ttl: 0 },
    ]);
  });

  it("never reuses an id, even after dismissals and evictions", () => {
    const store = createToastStore();
    for (let i = 0; i < 6; i++) store.show(`n${i}`);
    store.dismiss(6);
    expect(store.show("again")).toBe(7);
  });

  it("an error raised among many others is still there after the burst", () => {
    const store = createToastStore();
    const err = store.show("Could not save", "error");
    for (let i = 0; i < 100; i++) store.show(`note ${i}`);
    const shown = store.getToasts();
    expect(shown).toHaveLength(4);
    expect(shown[0].id).toBe(err);
  });

  it("notifies listeners with the new list, and on dismiss only when something went", () => {
    const store = createToastStore();
    const listener = vi.fn();
    const stop = store.subscribe(listener);
    const id = store.show("one");
    expect(listener).toHaveBeenLastCalledWith(store.getToasts());
    expect(listener).toHaveBeenCalledTimes(1);
    store.dismiss(999);
    expect(listener).toHaveBeenCalledTimes(1);
    store.dismiss(id);
    expect(listener).toHaveBeenCalledTimes(2);
    expect(listener).toHaveBeenLastCalledWith([]);
    stop();
    store.show("two");
    expect(listener).toHaveBeenCalledTimes(2);
  });
});
