// @vitest-environment happy-dom
import { EditorView } from "@codemirror/view";
import { describe, expect, it, vi } from "vitest";
import { applyAwarenessUpdate, Awareness, encodeAwarenessUpdate, removeAwarenessStates } from "y-protocols/awareness";
import * as Y from "yjs";
import { DEFAULT_CARET_COLOR, markerAt, RemoteCaretMarker, remoteCaretExtension, remoteHeads, type CaretMarkerData } from "./remoteCarets";

function textWith(content: string) {
  const doc = new Y.Doc();
  const text = doc.getText("content");
  text.insert(0, content);
  return text;
}
const cursorAt = (text: Y.Text, index: number) => ({
  anchor: Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(text, index)),
  head: Y.relativePositionToJSON(Y.createRelativePositionFromTypeIndex(text, index)),
});

describe("caret flip", () => {
  it.each([
    [0, true],
    [19.5, true],
    [20, false],
    [340, false],
  ])("a caret %s px below the content's top flips: %s", (top, flip) => {
    const m = markerAt({ clientId: 2, color: "#123", name: "Ana" }, { left: 130, top: 100 + top, bottom: 118 + top }, { left: 30, top: 100 });
    expect(m).toEqual({ clientId: 2, left: 100, top, height: 18, color: "#123", name: "Ana", flip });
  });
});

describe("remoteHeads", () => {
  it("skips the own client, carets outside the note and states without one; sorted by client", () => {
    const text = textWith("hello world");
    const other = textWith("elsewhere");
    const states = new Map<number, Record<string, unknown>>([
      [9, { user: { name: "Cy", color: "#00ff00" }, cursor: cursorAt(text, 6) }],
      [1, { user: { name: "Me" }, cursor: cursorAt(text, 2) }],
      [4, { user: { name: "", color: "url(https://evil.test/x)" }, cursor: cursorAt(text, 11) }],
      [5, { user: { name: "Di" }, cursor: cursorAt(other, 3) }],
      [6, { user: { name: "Ed" } }],
      [7, { user: { name: "Fa" }, cursor: { head: { bogus: true } } }],
    ]);
    expect(remoteHeads(text, states, 1)).toEqual([
      { clientId: 4, pos: 11, color: DEFAULT_CARET_COLOR, name: "Someone" },
      { clientId: 9, pos: 6, color: "#00ff00", name: "Cy" },
    ]);
  });

  it("follows the text as it changes under the caret", () => {
    const text = textWith("hello world");
    const states = new Map([[3, { cursor: cursorAt(text, 6) }]]);
    text.insert(0, ">> ");
    expect(remoteHeads(text, states, 1)[0]!.pos).toBe(9);
  });
});

describe("a caret marker", () => {
  const data: CaretMarkerData = { clientId: 3, left: 10, top: 5, height: 18, color: "#abcdef", name: "<b>Ana</b>", flip: true };

  it("draws the name as text, its colour in --rc, and the flip class", () => {
    const dom = new RemoteCaretMarker(data).draw();
    expect(dom.className).toBe("cm-remoteCaret flip");
    expect(dom.querySelector("b")).toBeNull();
    expect(dom.querySelector(".cm-remoteCaret-label")!.textContent).toBe("<b>Ana</b>");
    expect(dom.style.getPropertyValue("--rc")).toBe("#abcdef");
    expect(dom.style.transform).toBe("translate(10px, 5px)");
    expect(dom.style.height).toBe("18px");
  });

  it("is moved in place for the same client and redrawn for another", () => {
    const first = new RemoteCaretMarker(data);
    const dom = first.draw();
    const moved = new RemoteCaretMarker({ ...data, top: 60, flip: false, name: "Ana B" });
    expect(moved.eq(first)).toBe(false);
    expect(moved.update(dom, first)).toBe(true);
    expect(dom.classList.contains("flip")).toBe(false);
    expect(dom.style.transform).toBe("translate(10px, 60px)");
    expect(dom.querySelector(".cm-remoteCaret-label")!.textContent).toBe("Ana B");
    expect(new RemoteCaretMarker({ ...data, clientId: 4 }).update(dom, first)).toBe(false);
    expect(new RemoteCaretMarker({ ...data }).eq(first)).toBe(true);
  });
});

describe("the caret layer in an editor", () => {
  it("carries is-scrolling while the editor scrolls, until 120 ms after the last scroll", () => {
    vi.useFakeTimers();
    const text = textWith("one\ntwo");
    const awareness = new Awareness(text.doc!);
    const view = new EditorView({ doc: text.toString(), extensions: remoteCaretExtension(text, awareness), parent: document.body });
    try {
      const layer = view.scrollDOM.querySelector(".cm-remoteCaretLayer")!;
      expect(layer).not.toBeNull();
      view.scrollDOM.dispatchEvent(new Event("scroll"));
      vi.advanceTimersByTime(100);
      view.scrollDOM.dispatchEvent(new Event("scroll"));
      vi.advanceTimersByTime(119);
      expect(layer.classList.contains("is-scrolling")).toBe(true);
      vi.advanceTimersByTime(1);
      expect(layer.classList.contains("is-scrolling")).toBe(false);
    } finally {
      view.destroy();
      awareness.destroy();
      vi.useRealTimers();
    }
  });
});

describe("awareness changes reaching the editor", () => {
  it("other clients' changes give one marked update a frame; the own client's and those that show nothing give none", () => {
    vi.useFakeTimers();
    const text = textWith("one\ntwo");
    const awareness = new Awareness(text.doc!);
    const remotes = Array.from({ length: 5 }, () => new Awareness(new Y.Doc()));
    let updates = 0;
    const view = new EditorView({
      doc: text.toString(),
      extensions: [remoteCaretExtension(text, awareness), EditorView.updateListener.of((u) => void (updates += u.transactions.length))],
      parent: document.body,
    });
    const send = (r: Awareness, field: string, value: unknown) => {
      r.setLocalStateField(field, value);
      applyAwarenessUpdate(awareness, encodeAwarenessUpdate(r, [r.clientID]), "remote");
    };
    try {
      awareness.setLocalStateField("cursor", cursorAt(text, 1));
      vi.advanceTimersByTime(50);
      expect(updates).toBe(0);
      remotes.forEach((r, i) => send(r, "cursor", cursorAt(text, i)));
      vi.advanceTimersByTime(50);
      expect(updates).toBe(1);
      send(remotes[2]!, "cursor", cursorAt(text, 6));
      vi.advanceTimersByTime(50);
      expect(updates).toBe(2);
      // the line and a ping are not drawn in the editor
      send(remotes[2]!, "activity", { line: 2, at: 1 });
      send(remotes[3]!, "ping", { to: "x", at: 1 });
      vi.advanceTimersByTime(50);
      expect(updates).toBe(2);
      send(remotes[3]!, "user", { name: "Ana", color: "#123456" });
      vi.advanceTimersByTime(50);
      expect(updates).toBe(3);
      removeAwarenessStates(awareness, [remotes[0]!.clientID], "remote");
      vi.advanceTimersByTime(50);
      expect(updates).toBe(4);
    } finally {
      view.destroy();
      awareness.destroy();
      for (const r of remotes) r.destroy();
      vi.useRealTimers();
    }
  });
});
