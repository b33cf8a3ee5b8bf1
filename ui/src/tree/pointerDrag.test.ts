// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { TreeNode } from "../store/types";
import { attachPointerDrag } from "./pointerDrag";

const node = (path: string, isDir: boolean): TreeNode => ({
  id: path, path, name: path, isDir, children: isDir ? [] : null, childrenLoaded: true, modified: 0,
});
const TREE = [node("Folder", true), node("a.md", false)];

let container: HTMLElement;
let changes: Array<string | null>;
let drops: Array<[string, unknown]>;
let detach: () => void;

// Two rows of 20 px: the folder on top, the note below.
function row(path: string, isDir: boolean, top: number) {
  const el = document.createElement("div");
  el.className = "tree-row";
  el.dataset.treePath = path;
  el.dataset.treeIsdir = isDir ? "1" : "0";
  el.getBoundingClientRect = () => ({ top, bottom: top + 20, left: 0, right: 200, width: 200, height: 20, x: 0, y: top, toJSON: () => ({}) });
  container.append(el);
  return el;
}

const fire = (target: EventTarget, type: string, init: PointerEventInit) =>
  target.dispatchEvent(new PointerEvent(type, { bubbles: true, pointerId: 1, button: 0, ...init }));

beforeEach(() => {
  container = document.createElement("div");
  container.getBoundingClientRect = () => ({ top: 0, bottom: 100, left: 0, right: 200, width: 200, height: 100, x: 0, y: 0, toJSON: () => ({}) });
  document.body.append(container);
  row("Folder", true, 0);
  row("a.md", false, 20);
  changes = [];
  drops = [];
  detach = attachPointerDrag({
    container: () => container,
    line: () => null,
    enabled: () => true,
    tree: () => TREE,
    known: () => true,
    onChange: (s) => void changes.push(s.dragPath),
    onDrop: (path, target) => void drops.push([path, target]),
  });
});
afterEach(() => {
  detach();
  container.remove();
});

const note = () => container.querySelector('[data-tree-path="a.md"]')!;

describe("dragging a tree row", () => {
  it("a drag with the button held moves the note into the folder on release", () => {
    fire(note(), "pointerdown", { clientX: 10, clientY: 30, buttons: 1 });
    fire(window, "pointermove", { clientX: 10, clientY: 20, buttons: 1 });
    fire(window, "pointermove", { clientX: 10, clientY: 10, buttons: 1 });
    fire(window, "pointerup", { clientX: 10, clientY: 10, buttons: 0 });
    expect(drops).toEqual([["a.md", { kind: "into", folder: "Folder" }]]);
    expect(changes.at(-1)).toBeNull();
  });

  it("a release that an element stops still ends the drag: one drop, and the next click drops nothing", () => {
    fire(note(), "pointerdown", { clientX: 10, clientY: 30, buttons: 1 });
    fire(window, "pointermove", { clientX: 10, clientY: 10, buttons: 1 });
    note().addEventListener("pointerup", (e) => e.stopPropagation(), { once: true });
    fire(note(), "pointerup", { clientX: 10, clientY: 10, buttons: 0 });
    expect(drops.length).toBe(1);
    const folder = container.querySelector('[data-tree-path="Folder"]')!;
    fire(folder, "pointerdown", { clientX: 10, clientY: 10, buttons: 1 });
    fire(folder, "pointerup", { clientX: 10, clientY: 10, buttons: 0 });
    expect(drops.length).toBe(1);
    expect(changes.at(-1)).toBeNull();
  });

  it.each<[string, (target: Element) => void]>([
    ["a click with a little jitter", (t) => {
      fire(window, "pointermove", { clientX: 12, clientY: 31, buttons: 1 });
      fire(t, "pointerup", { clientX: 12, clientY: 31, buttons: 0 });
    }],
    ["a release nobody heard, then moves without the button", () => {
      fire(window, "pointermove", { clientX: 10, clientY: 10, buttons: 0 });
      fire(window, "pointermove", { clientX: 10, clientY: 8, buttons: 0 });
      fire(window, "pointerup", { clientX: 10, clientY: 8, buttons: 0 });
    }],
    ["a cancelled pointer", () => {
      fire(window, "pointermove", { clientX: 10, clientY: 10, buttons: 1 });
      fire(window, "pointercancel", { buttons: 0 });
      fire(window, "pointerup", { clientX: 10, clientY: 10, buttons: 0 });
    }],
    ["a lost capture", () => {
      fire(window, "pointermove", { clientX: 10, clientY: 10, buttons: 1 });
      fire(window, "lostpointercapture", {});
      fire(window, "pointerup", { clientX: 10, clientY: 10, buttons: 0 });
    }],
    ["Escape", () => {
      fire(window, "pointermove", { clientX: 10, clientY: 10, buttons: 1 });
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
      fire(window, "pointerup", { clientX: 10, clientY: 10, buttons: 0 });
    }],
  ])("%s moves nothing and leaves no row dragging", (_, then) => {
    fire(note(), "pointerdown", { clientX: 10, clientY: 30, buttons: 1 });
    then(note());
    // the next click on the folder drops nothing either
    fire(container.querySelector('[data-tree-path="Folder"]')!, "pointerdown", { clientX: 10, clientY: 10, buttons: 1 });
    fire(window, "pointerup", { clientX: 10, clientY: 10, buttons: 0 });
    expect(drops).toEqual([]);
    expect(changes.at(-1) ?? null).toBeNull();
  });
});
