import { afterEach, describe, expect, it } from "vitest";
import { noteBridges } from "../../bridge";
import { settle } from "../../bridge/memoryIo";
import { shellNeighbours } from "../../shell/neighbours";
import { shellSlots } from "../../shell/slots";
import { flushBeforeLeaving } from "../../store";
import { installFakeCore } from "../../testkit";
import { editorLink } from "../../tree/editorLink";
import { connectEditorPane, EditorPane } from ".";

const files: Record<string, string> = { "n.md": "note" };

afterEach(() => noteBridges.closeCurrent());

describe("connectEditorPane", () => {
  it("puts the pane into the shell and flushes the open note before leaving, on Ctrl+S and on file changes", async () => {
    const core = installFakeCore({
      read_note: ({ path }) => files[path as string],
      write_note: ({ path, content }) => void (files[path as string] = content as string),
      load_yjs_state: { snapshot: null, updates: [], updateCount: 0 },
      append_yjs_update: null,
    });
    connectEditorPane();
    expect(shellSlots.EditorPane).toBe(EditorPane);
    expect(editorLink.hasWritableEditor()).toBe(false);
    const bridge = await noteBridges.openNote("n.md", "n");
    bridge.edit((t) => t.insert(4, " 1"));
    await flushBeforeLeaving("switching vaults");
    expect(files["n.md"]).toBe("note 1");
    bridge.edit((t) => t.insert(6, " 2"));
    await shellNeighbours.flushEgest();
    expect(files["n.md"]).toBe("note 1 2");
    files["n.md"] = "outside";
    shellNeighbours.handleFileChanged("n.md");
    await new Promise((r) => setTimeout(r, 200));
    await settle();
    expect(bridge.serialize()).toBe("outside");
    core.uninstall();
  });
});
