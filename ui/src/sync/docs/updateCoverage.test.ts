// @vitest-environment node
import { describe, expect, it } from "vitest";
import * as Y from "yjs";
import { updateCoveredBy } from "./updateCoverage";

// a document with "hello", the update that made it, and one more change on top
function history() {
  const doc = new Y.Doc();
  doc.clientID = 5;
  const text = doc.getText("content");
  text.insert(0, "hello");
  const made = Y.encodeStateAsUpdate(doc);
  const sv = Y.encodeStateVector(doc);
  const after = (change: (t: Y.Text) => void) => {
    const d = new Y.Doc();
    d.clientID = 6;
    Y.applyUpdate(d, made);
    const before = Y.encodeStateVector(d);
    change(d.getText("content"));
    return Y.encodeStateAsUpdate(d, before);
  };
  return { made, sv, after };
}

describe("updateCoveredBy", () => {
  const h = history();
  it.each<[string, Uint8Array, Uint8Array | null, boolean]>([
    ["the update that made the document", h.made, h.sv, true],
    ["an empty update", Y.encodeStateAsUpdate(new Y.Doc()), h.sv, true],
    ["an insertion the document lacks", h.after((t) => t.insert(5, "!")), h.sv, false],
    ["a deletion, which no state vector counts", h.after((t) => t.delete(0, 1)), h.sv, false],
    ["anything, for a document with no stored vector", h.made, null, false],
    ["bytes that are no update", Uint8Array.of(200, 1, 7), h.sv, false],
  ])("%s: %s", (_what, update, sv, covered) => {
    expect(updateCoveredBy(update, sv)).toBe(covered);
  });
});
