import { act, cleanup, render, screen } from "@testing-library/react";
import { Profiler } from "react";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { noteBridges } from "../../bridge";
import { appServices, useApp } from "../../store";
import { noteNode } from "../../store/testStore";
import { settle } from "../../bridge/memoryIo";
import { installFakeCore, type FakeCore } from "../../testkit";
import { currentEditor } from "./currentEditor";
import { connectPaneDocSync, localDocSync } from "./docSync";
import { EditorPane } from "./EditorPane";
import { connectPaneCollab, paneCollab } from "./paneCollab";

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
    expect(screen.getByText("Select a note, or press Ctrl+N to create one.")).toBeTruthy();
    core.handle("load_yjs_state", undefined);
    open("a.md");
    expect(screen.getByRole("status", { name: "Opening note" })).toBeTruthy();
    (await core.nextAfterSettle("load_yjs_state")).resolve({ snapshot: null, updates: [], updateCount: 0 });
    await flush();
    expect(screen.queryByRole("status", { name: "Opening note" })).toBeNull();
    expect(currentEditor()?.state.doc.toString()).toBe("alpha");
  });

  it("typing and moving the caret do not render the pane again", async () => {
    let renders = 0;
    render(
      <Profiler id="pane" onRender={() => void renders++}>
        <EditorPane />
      </Profiler>,
    );
    open("a.md");
    await flush();
    const view = currentEditor()!;
    // the test DOM reports selection changes while the editor writes them
    act(() => view.contentDOM.blur());
    const before = renders;
    for (let i = 0; i < 5; i++) {
      act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: "x" }, selection: { anchor: view.state.doc.length + 1 }, userEvent: "input.type" }));
      act(() => view.dispatch({ selection: { anchor: 0 } }));
    }
    await flush();
    expect(view.state.doc.toString()).toBe("alpha" + "x".repeat(5));
    expect(renders).toBe(before);
  });

  it("a note left while it loads never gets an editor; the newer note wins", async () => {
    core.handle("load_yjs_state", undefined);
    render(<EditorPane />);
    open("a.md");
    await flush();
    open("b.md");
    // when b's load is asked for hangs on steps a loaded machine can hold
    // back past one settle (it then never got its answer, and every later
    // test's clean-up waited on it): answer each load as it comes until b's
    // editor is there
    await vi.waitFor(
      async () => {
        for (const call of core.pending("load_yjs_state")) call.resolve({ snapshot: null, updates: [], updateCount: 0 });
        await flush();
        expect(currentEditor()?.state.doc.toString()).toBe("beta");
      },
      { timeout: 10000, interval: 20 },
    );
    expect(document.querySelectorAll(".cm-editor").length).toBe(1);
    expect(noteBridges.currentPath()).toBe("b.md");
  });

  it("opens a synced note under the document id the sync names, so the stored copy's history is the one edited", async () => {
    connectPaneDocSync({
      willSync: () => true,
      documentIdFor: async (path) => `server-${path}`,
      openDoc: (bridge) => ({ awareness: new Awareness(bridge.doc), readOnly: false, status: "connecting" }),
      closeCurrent() {},
    });
    render(<EditorPane />);
    open("a.md");
    await flush();
    expect(noteBridges.currentBridge()?.docId).toBe("server-a.md");
    expect(core.callsOf("load_yjs_state").map((c) => c.args.docId)).toEqual(["server-a.md"]);
  });

  it.each([
    ["read-only before it was ever synced drops the edits", ["read-only"], "alpha", "View-only access"],
    ["read-only after synced keeps them", ["synced", "read-only"], "alpha!!", "View-only access"],
    // a member removed from the team: the banner says what the sync badge says
    ["no access after synced keeps them and says no access", ["synced", "no-access"], "alpha!!", "No access"],
  ])("%s", async (_name, statuses, text, banner) => {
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
    expect(document.querySelector(".editor-lockbanner strong")?.textContent).toBe(banner);
  });
});

describe("what the pane shows with the note", () => {
  let awareness: Awareness;
  beforeEach(() => {
    connectPaneDocSync({
      willSync: () => false,
      openDoc: (bridge) => ({ awareness: (awareness = new Awareness(bridge.doc)), readOnly: false, status: "offline" }),
      closeCurrent: () => awareness?.destroy(),
    });
  });

  const remote = (clientId: number, state: Record<string, unknown>) =>
    act(() => {
      awareness.states.set(clientId, state);
      awareness.emit("change", [{ added: [clientId], updated: [], removed: [] }, "remote"]);
    });

  it.each([
    ["the whole team", { principalType: "org", principalId: "" }, true],
    ["the whole team, by a teammate", { principalType: "org", principalId: "", createdBy: "bob" }, true],
    ["me", { principalType: "user", principalId: "me" }, true],
    ["me, in snake_case", { principal_type: "user", principal_id: "me" }, true],
    ["another member", { principalType: "user", principalId: "someone" }, false],
  ])("a lock for %s on a folder above: read-only %s", async (_, principal, readOnly) => {
    const sync = appServices.sync;
    appServices.sync = {
      ...sync,
      registry: { ...sync.registry, getMapping: () => null, getFolderId: (p: string) => (p === "team" ? "f1" : null) },
    };
    files["team/a.md"] = "locked text";
    useApp.setState({
      syncEnabled: true,
      session: { user: { id: "me", name: "Me", email: "me@x", image: null }, activeOrganizationId: "o" },
      members: [{ userId: "bob", role: "admin", user: { name: "Bob", email: "b@x" } }],
      tree: { ...noteNode(""), isDir: true, children: [{ ...noteNode("team"), isDir: true, children: [noteNode("team/a.md")] }] },
      locks: [{ id: "l1", resourceId: "f1", permission: "locked", ...principal }],
    });
    try {
      render(<EditorPane />);
      open("team/a.md");
      await flush();
      expect(currentEditor()!.state.readOnly).toBe(readOnly);
      if (readOnly) {
        // the banner names who locked it when the record says
        const by = "createdBy" in principal ? " by Bob" : "";
        expect(document.querySelector(".editor-lockbanner.locked strong")?.textContent).toBe(`This note is locked${by}`);
        expect(screen.getByText("You can read it, but your changes won’t be saved or synced.")).toBeTruthy();
      } else {
        expect(document.querySelector(".editor-lockbanner")).toBeNull();
      }
    } finally {
      appServices.sync = sync;
      useApp.setState({ syncEnabled: false, locks: [], tree: null, session: null, members: [] });
    }
  });

  it("binds the text alone and hands the awareness to the connected presence pieces", async () => {
    const original = { ...paneCollab };
    const seen: string[] = [];
    connectPaneCollab({
      extensions: (_text, a) => EditorView.updateListener.of(() => void seen.push(a === awareness ? "same" : "other")),
      Presence: ({ awareness: a, notePath }) => <div className="test-presence">{`${a === awareness} ${notePath}`}</div>,
    });
    try {
      render(<EditorPane />);
      open("a.md");
      await flush();
      expect(document.querySelector(".test-presence")?.textContent).toBe("true a.md");
      const text = noteBridges.currentBridge()!.text;
      const at = Y.createRelativePositionFromTypeIndex(text, 2);
      remote(41, { user: { id: "ana", name: "Ana", color: "#ff0000" }, cursor: { anchor: at, head: at } });
      // the test DOM reports selection changes while the editor writes them
      act(() => currentEditor()!.contentDOM.blur());
      act(() => currentEditor()!.dispatch({ selection: { anchor: 2 } }));
      expect(seen.length > 0 && seen.every((s) => s === "same")).toBe(true);
      // the binding draws no carets of its own
      expect(document.querySelector(".cm-ySelectionCaret, .cm-ySelection")).toBeNull();
      expect(document.querySelector(".editor-topbar")).not.toBeNull();
    } finally {
      connectPaneCollab(original);
    }
  });

  it("shows an older version read-only over the note, with its time", async () => {
    render(<EditorPane />);
    open("a.md");
    await flush();
    act(() =>
      useApp.setState({
        noteVersions: [{ id: "v7", createdAt: Date.now() - 3 * 3600_000 }],
        versionPreview: { versionId: "v7", content: "old words" },
      }),
    );
    expect(document.querySelector(".version-preview-pill")?.textContent).toBe("Viewing version from 3h ago — read-only");
    const overlay = document.querySelector(".version-preview .cm-content") as HTMLElement;
    expect(overlay.textContent).toBe("old words");
    expect(overlay.getAttribute("contenteditable")).toBe("false");
    act(() => useApp.setState({ versionPreview: null, noteVersions: null }));
    expect(document.querySelector(".version-preview")).toBeNull();
    expect(currentEditor()!.state.doc.toString()).toBe("alpha");
  });
});
