import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { Awareness } from "y-protocols/awareness";
import { noteBridges } from "../../bridge";
import { useApp } from "../../store";
import { settle } from "../../bridge/memoryIo";
import { installFakeCore, type FakeCore } from "../../testkit";
import { currentEditor } from "./currentEditor";
import { connectPaneDocSync, localDocSync } from "./docSync";
import { EditorPane } from "./EditorPane";

const files: Record<string, string> = {};
let core: FakeCore;

beforeEach(() => {
  Object.assign(files, { "a.md": "alpha", "b.md": "beta" });
  core = installFakeCore({
    read_note: ({ path }) => files[path as string],
    write_note: ({ path, content }) => void (files[path as string] = content as string),
    load_yjs_state: { snapshot: null, updates: [], updateCount: 0 },
    append_yjs_update: null,
    save_yjs_snapshot: null,
  });
  useApp.setState({ vault: { path: "/v", name: "v", epoch: 1 }, openNote: null, syncStatus: "offline", syncEnabled: false });
});

afterEach(async () => {
  cleanup();
  for (const call of core.pending()) call.resolve({ snapshot: null, updates: [], updateCount: 0 });
  await noteBridges.closeCurrent();
  connectPaneDocSync(localDocSync());
  core.uninstall();
});

const open = (path: string) => act(() => useApp.setState({ openNote: { path, id: path.replace(".md", ""), title: path } }));
const flush = () => act(() => settle());

describe("the note editor", () => {
  it("shows the hint with nothing open and the skeleton until the editor exists", async () => {
    render(<EditorPane />);
    expect(screen.getByText("Select a note, or press ⌘N to create one.")).toBeTruthy();
    core.handle("load_yjs_state", undefined);
    open("a.md");
    expect(screen.getByRole("status", { name: "Opening note" })).toBeTruthy();
    (await core.nextAfterSettle("load_yjs_state")).resolve({ snapshot: null, updates: [], updateCount: 0 });
    await flush();
    expect(screen.queryByRole("status", { name: "Opening note" })).toBeNull();
    expect(currentEditor()?.state.doc.toString()).toBe("alpha");
  });

  it("a note left while it loads never gets an editor; the newer note wins", async () => {
    core.handle("load_yjs_state", undefined);
    render(<EditorPane />);
    open("a.md");
    await flush();
    open("b.md");
    for (const call of core.pending("load_yjs_state")) call.resolve({ snapshot: null, updates: [], updateCount: 0 });
    await flush();
    for (const call of core.pending("load_yjs_state")) call.resolve({ snapshot: null, updates: [], updateCount: 0 });
    await flush();
    expect(currentEditor()?.state.doc.toString()).toBe("beta");
    expect(document.querySelectorAll(".cm-editor").length).toBe(1);
    expect(noteBridges.currentPath()).toBe("b.md");
  });

  it.each([
    ["read-only before it was ever synced drops the edits", ["read-only"], "alpha"],
    ["read-only after synced keeps them", ["synced", "read-only"], "alpha!!"],
  ])("%s", async (_name, statuses, text) => {
    connectPaneDocSync({
      willSync: () => true,
      openDoc: (bridge) => ({ awareness: new Awareness(bridge.doc), readOnly: false, status: "connecting" }),
      closeCurrent() {},
    });
    // the server would supply the document; here it arrives seeded by hand
    render(<EditorPane />);
    open("a.md");
    await flush();
    const bridge = noteBridges.currentBridge()!;
    await act(() => bridge.seedFromFileIfEmpty());
    const view = currentEditor()!;
    act(() => view.dispatch({ changes: { from: 5, insert: "!!" }, userEvent: "input.type" }));
    expect(bridge.serialize()).toBe("alpha!!");
    for (const s of statuses) act(() => useApp.setState({ syncStatus: s }));
    await flush();
    expect(bridge.serialize()).toBe(text);
    expect(view.state.readOnly).toBe(true);
    expect(screen.getByText("View-only access")).toBeTruthy();
  });
});
