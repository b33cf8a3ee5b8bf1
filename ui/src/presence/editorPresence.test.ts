// @vitest-environment happy-dom
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ySyncAnnotation } from "y-codemirror.next";
import { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { ownPresence } from "./editorPresence";

const TEXT = "first line\nsecond line\nthird line";

describe("the editor's own presence", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    view = null;
    vi.restoreAllMocks();
  });

  function setup() {
    const doc = new Y.Doc();
    const text = doc.getText("content");
    text.insert(0, TEXT);
    const awareness = new Awareness(doc);
    awareness.setLocalStateField("user", { id: "u1", name: "Ada" });
    const updates: number[] = [];
    awareness.on("update", () => updates.push(1));
    view = new EditorView({ state: EditorState.create({ doc: TEXT, extensions: ownPresence(text, awareness) }), parent: document.body });
    // focused, without the page's selection events a test page sends at once
    Object.defineProperty(view, "hasFocus", { get: () => true });
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    const activity = () => awareness.getLocalState()?.activity as { line: number; at: number } | undefined;
    return { awareness, updates, activity, view };
  }

  it("reports the caret and the line of a local edit or move, in one awareness update", () => {
    const { awareness, updates, activity, view } = setup();
    const sent = updates.length;
    view.dispatch({ changes: { from: 5, insert: "x" }, selection: { anchor: 6 }, userEvent: "input.type" });
    expect(activity()?.line).toBe(1);
    expect(awareness.getLocalState()?.cursor).toBeTruthy();
    expect(updates).toHaveLength(sent + 1);
    view.dispatch({ selection: { anchor: view.state.doc.line(3).from } });
    expect(activity()?.line).toBe(3);
    expect(updates).toHaveLength(sent + 2);
  });

  // A teammate typing is no activity of this user, and sends nothing for
  // him; only a change that moves his caret to another line is told, with
  // the time of his own last activity.
  it("leaves the activity alone on a teammate's change unless the caret's line moved", () => {
    const { updates, activity, view } = setup();
    view.dispatch({ selection: { anchor: view.state.doc.line(2).to } });
    const before = activity();
    const sent = updates.length;
    const remote = { annotations: ySyncAnnotation.of({} as never) };
    view.dispatch({ changes: { from: view.state.doc.length, insert: " more" }, ...remote });
    expect(activity()).toEqual(before);
    expect(updates).toHaveLength(sent);
    view.dispatch({ changes: { from: 0, insert: "new first\n" }, ...remote });
    expect(activity()).toEqual({ line: 3, at: before?.at });
    expect(updates).toHaveLength(sent + 1);
  });
});
