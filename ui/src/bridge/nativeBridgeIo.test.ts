import { afterEach, describe, expect, it } from "vitest";
import * as Y from "yjs";
import { installFakeCore, type FakeCore } from "../testkit";
import { NoteBridge } from "./NoteBridge";
import { nativeBridgeIo } from "./nativeBridgeIo";

let core: FakeCore | null = null;
afterEach(() => core?.uninstall());

// a long note with text outside Latin-1, so the UTF-8 and base64 steps both matter
const FILE = Array.from({ length: 5000 }, (_, i) => (i % 7 === 0 ? `## Abschnitt ${i} — «Grüße» 🌿` : `Line ${i} with **bold** and [[Note ${i}]].`)).join("\n");

describe("a note seeded from its file through the core's commands", () => {
  it("stores the very update the document made, byte for byte, and it rebuilds the file's text", async () => {
    const stored: string[] = [];
    core = installFakeCore({
      read_note: FILE,
      load_yjs_state: { snapshot: null, updates: [], updateCount: 0 },
      append_yjs_update: ({ update }) => void stored.push((update as { base64: string }).base64),
    });
    const bridge = await NoteBridge.open(nativeBridgeIo(null), { docId: "d", path: "n.md", seedFromFile: true });
    // the same insertion by the same client, as the document encodes it
    const same = new Y.Doc();
    same.clientID = bridge.doc.clientID;
    let expected: Uint8Array | null = null;
    same.on("update", (u: Uint8Array) => (expected = u));
    same.transact(() => same.getText("content").insert(0, FILE));
    bridge.destroy();

    expect(stored).toHaveLength(1);
    const bytes = new Uint8Array(Buffer.from(stored[0], "base64"));
    expect(Buffer.from(bytes).equals(Buffer.from(expected!))).toBe(true);
    const rebuilt = new Y.Doc();
    Y.applyUpdate(rebuilt, bytes);
    expect(rebuilt.getText("content").toString()).toBe(FILE);
  });
});
