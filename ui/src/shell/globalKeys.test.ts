// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { decideKey, isInTextField, type KeyInput } from "./globalKeys";

const key = (over: Partial<KeyInput>): KeyInput => ({
  key: "r",
  ctrlKey: false,
  metaKey: false,
  altKey: false,
  timeStamp: 1000,
  inTextField: false,
  ...over,
});

describe("decideKey", () => {
  it.each([
    ["Ctrl+N", { key: "n", ctrlKey: true }, "new-note"],
    ["Meta+Shift+N (letters in any case)", { key: "N", metaKey: true }, "new-note"],
    ["Ctrl+S", { key: "s", ctrlKey: true }, "flush"],
    ["Ctrl+G", { key: "g", ctrlKey: true }, "toggle-graph"],
    ["Meta+F", { key: "f", metaKey: true }, "toggle-search"],
    ["Ctrl+R", { key: "r", ctrlKey: true }, "reload"],
    ["Mod keys work inside a text field too", { key: "n", ctrlKey: true, inTextField: true }, "new-note"],
  ])("%s", (_name, over, action) => {
    const d = decideKey(key(over), 0);
    expect(d).toMatchObject({ action, preventDefault: true });
  });

  it("Ctrl+R forgets the last plain R", () => {
    expect(decideKey(key({ ctrlKey: true }), 900).lastR).toBe(0);
  });

  it("other Mod keys are left alone", () => {
    expect(decideKey(key({ key: "c", ctrlKey: true }), 0)).toEqual({ action: null, preventDefault: false, lastR: 0 });
  });

  it.each([
    ["400 ms apart reloads", 1000, 1400, "reload"],
    ["499 ms apart reloads", 1000, 1499, "reload"],
    ["500 ms apart does not", 1000, 1500, null],
    ["600 ms apart does not", 1000, 1600, null],
  ])("R R %s", (_name, first, second, action) => {
    const a = decideKey(key({ timeStamp: first }), 0);
    expect(a).toEqual({ action: null, preventDefault: false, lastR: first });
    const b = decideKey(key({ timeStamp: second, key: "R" }), a.lastR);
    expect(b.action).toBe(action);
    expect(b.preventDefault).toBe(action !== null);
    expect(b.lastR).toBe(action ? 0 : second);
  });

  it("an R pressed early in the page's life is remembered", () => {
    const a = decideKey(key({ timeStamp: 120 }), 0);
    expect(decideKey(key({ timeStamp: 300 }), a.lastR).action).toBe("reload");
  });

  it.each([
    ["in a text field", { inTextField: true }],
    ["with Alt", { altKey: true }],
  ])("R R %s does nothing and is not remembered", (_name, over) => {
    const a = decideKey(key({ ...over, timeStamp: 1000 }), 0);
    const b = decideKey(key({ ...over, timeStamp: 1100 }), a.lastR);
    expect([a.action, b.action, b.lastR]).toEqual([null, null, 0]);
  });
});

describe("isInTextField", () => {
  it.each([
    ["<input>", () => document.createElement("input"), true],
    ["<textarea>", () => document.createElement("textarea"), true],
    [
      "an element inside the markdown editor",
      () => {
        const editor = document.createElement("div");
        editor.className = "cm-editor";
        const line = document.createElement("span");
        editor.appendChild(line);
        return line;
      },
      true,
    ],
    [
      "inside a contenteditable",
      () => {
        const box = document.createElement("div");
        box.setAttribute("contenteditable", "true");
        const inner = document.createElement("b");
        box.appendChild(inner);
        return inner;
      },
      true,
    ],
    ["a button", () => document.createElement("button"), false],
    ["the body", () => document.body, false],
  ])("%s → %s", (_name, make, expected) => {
    const el = make();
    if (el !== document.body) document.body.appendChild(el.closest(".cm-editor, [contenteditable]") ?? el);
    expect(isInTextField(el)).toBe(expected);
  });
});
