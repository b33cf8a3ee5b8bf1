import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { TaskCheckboxWidget, toggleTaskAt } from "./taskCheckboxes";
import { TASK_LINE } from "./taskLine";
import { fakeView, stateFrom } from "./testing/docWithSelection";

describe("task lines", () => {
  it.each([
    ["- [ ] open", "[ ]"],
    ["  * [x] done", "[x]"],
    ["+ [X] upper", "[X]"],
    ["- [ ]\ttab after the box", "[ ]"],
    ["- [ ]", null], // nothing after the box: no checkbox
    ["- [ ]x", null],
    ["1. [ ] numbered", null],
    ["-[ ] no space", null],
  ])("%j", (line, box) => {
    expect(TASK_LINE.exec(line)?.[1] ?? null).toBe(box);
  });
});

describe("toggling a task box", () => {
  it.each([
    ["- [X] upper", "- [ ] upper"],
    ["- [ ] open", "- [x] open"],
    ["- [x] done", "- [ ] done"],
  ])("%j becomes %j", (before, after) => {
    const view = fakeView(stateFrom(before));
    expect(toggleTaskAt(view, 2)).toBe(true);
    expect(view.state.doc.toString()).toBe(after);
    expect(view.userEvents).toEqual(["input.toggle-task"]);
  });

  it("X, then again, gives a lower-case x", () => {
    const view = fakeView(stateFrom("- [X] a"));
    toggleTaskAt(view, 2);
    toggleTaskAt(view, 2);
    expect(view.state.doc.toString()).toBe("- [x] a");
  });

  it("does nothing in a read-only state", () => {
    const view = fakeView(stateFrom("- [ ] a", EditorState.readOnly.of(true)));
    expect(toggleTaskAt(view, 2)).toBe(false);
    expect(view.state.doc.toString()).toBe("- [ ] a");
  });

  it("widgets are equal by checked state and position", () => {
    expect(new TaskCheckboxWidget(true, 4).eq(new TaskCheckboxWidget(true, 4))).toBe(true);
    expect(new TaskCheckboxWidget(true, 4).eq(new TaskCheckboxWidget(false, 4))).toBe(false);
    expect(new TaskCheckboxWidget(true, 4).eq(new TaskCheckboxWidget(true, 5))).toBe(false);
  });
});
