// The other members' carets inside the editor: one marker per client with a
// resolvable caret, drawn in a layer above the text and moved in place.
import { Annotation, type Extension } from "@codemirror/state";
import { EditorView, layer, ViewPlugin, type LayerMarker } from "@codemirror/view";
import type { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { hexColourOr } from "./colour";

export const DEFAULT_CARET_COLOR = "#30bced";
// Above this much room from the content's top the label fits above the caret.
export const FLIP_BELOW_PX = 20;
export const SCROLL_SETTLE_MS = 120;

const caretsChanged = Annotation.define<true>();

export interface CaretMarkerData {
  clientId: number;
  left: number;
  top: number;
  height: number;
  color: string;
  name: string;
  flip: boolean;
}

type Rect = { left: number; top: number; bottom: number };

// The caret heads of the other clients that resolve inside `text`, as
// document positions with their colour and name, sorted by client id.
export function remoteHeads(text: Y.Text, states: Map<number, Record<string, unknown> | null | undefined>, ownClient: number) {
  const doc = text.doc;
  const heads: Array<{ clientId: number; pos: number; color: string; name: string }> = [];
  if (!doc) return heads;
  for (const [clientId, state] of states) {
    if (clientId === ownClient) continue;
    const cursor = state?.cursor as { head?: unknown } | null | undefined;
    if (!cursor || cursor.head == null) continue;
    let abs: Y.AbsolutePosition | null = null;
    try {
      abs = Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(cursor.head), doc);
    } catch {
      abs = null;
    }
    if (!abs || abs.type !== text) continue;
    const user = state?.user as { color?: unknown; name?: unknown } | null | undefined;
    const name = typeof user?.name === "string" && user.name !== "" ? user.name : "Someone";
    heads.push({ clientId, pos: Math.min(abs.index, text.length), color: hexColourOr(user?.color, DEFAULT_CARET_COLOR), name });
  }
  return heads.sort((a, b) => a.clientId - b.clientId);
}

// A head's marker in the scrolled content's coordinates (`base` is the
// scroller's box minus its scroll offsets).
export function markerAt(head: { clientId: number; color: string; name: string }, rect: Rect, base: { left: number; top: number }): CaretMarkerData {
  const top = rect.top - base.top;
  return { clientId: head.clientId, left: rect.left - base.left, top, height: rect.bottom - rect.top, color: head.color, name: head.name, flip: top < FLIP_BELOW_PX };
}

export function sameMarker(a: CaretMarkerData, b: CaretMarkerData): boolean {
  return (
    a.clientId === b.clientId && a.left === b.left && a.top === b.top && a.height === b.height && a.color === b.color && a.name === b.name && a.flip === b.flip
  );
}

// Places an element for `m`: colour, height, position and flip.
function place(dom: HTMLElement, m: CaretMarkerData) {
  dom.style.setProperty("--rc", m.color);
  dom.style.height = `${m.height}px`;
  dom.style.transform = `translate(${m.left}px, ${m.top}px)`;
  dom.classList.toggle("flip", m.flip);
}

export class RemoteCaretMarker implements LayerMarker {
  constructor(readonly data: CaretMarkerData) {}

  eq(other: LayerMarker): boolean {
    return other instanceof RemoteCaretMarker && sameMarker(this.data, other.data);
  }

  draw(): HTMLElement {
    const dom = document.createElement("div");
    dom.className = "cm-remoteCaret";
    dom.dataset.client = String(this.data.clientId);
    const bar = document.createElement("div");
    bar.className = "cm-remoteCaret-bar";
    const label = document.createElement("div");
    label.className = "cm-remoteCaret-label";
    // the name is the sender's text, never markup
    label.textContent = this.data.name;
    dom.append(bar, label);
    place(dom, this.data);
    return dom;
  }

  update(dom: HTMLElement, prev: LayerMarker): boolean {
    if (!(prev instanceof RemoteCaretMarker) || prev.data.clientId !== this.data.clientId) return false;
    if (prev.data.name !== this.data.name) {
      const label = dom.querySelector(".cm-remoteCaret-label");
      if (label) label.textContent = this.data.name;
    }
    place(dom, this.data);
    return true;
  }
}

function caretMarkers(view: EditorView, text: Y.Text, awareness: Awareness): RemoteCaretMarker[] {
  const heads = remoteHeads(text, awareness.getStates() as Map<number, Record<string, unknown>>, awareness.clientID);
  if (heads.length === 0) return [];
  const box = view.scrollDOM.getBoundingClientRect();
  const base = { left: box.left - view.scrollDOM.scrollLeft, top: box.top - view.scrollDOM.scrollTop };
  const out: RemoteCaretMarker[] = [];
  for (const head of heads) {
    if (head.pos > view.state.doc.length) continue;
    const rect = view.coordsAtPos(head.pos);
    if (rect) out.push(new RemoteCaretMarker(markerAt(head, rect, base)));
  }
  return out;
}

// Tells the editor when another client's state changed, so the layer
// redraws: one marked transaction a frame however many changes arrived (20
// members moving their carets would otherwise send the whole editor through
// hundreds of updates a second).
function awarenessWatch(awareness: Awareness) {
  return ViewPlugin.define((view) => {
    let frame: number | null = null;
    const mark = () => {
      frame = null;
      view.dispatch({ annotations: caretsChanged.of(true) });
    };
    const onChange = ({ added, updated, removed }: { added: number[]; updated: number[]; removed: number[] }) => {
      const own = awareness.clientID;
      if (frame !== null || ![...added, ...updated, ...removed].some((id) => id !== own)) return;
      frame = requestAnimationFrame(mark);
    };
    awareness.on("change", onChange);
    return {
      destroy() {
        awareness.off("change", onChange);
        if (frame !== null) cancelAnimationFrame(frame);
      },
    };
  });
}

// "is-scrolling" on the layer while the editor scrolls, so the theme can
// suspend the carets' movement animation.
const scrollFlag = ViewPlugin.define((view) => {
  let timer: ReturnType<typeof setTimeout> | null = null;
  const layerDom = () => view.scrollDOM.querySelector(".cm-remoteCaretLayer");
  const onScroll = () => {
    layerDom()?.classList.add("is-scrolling");
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      layerDom()?.classList.remove("is-scrolling");
    }, SCROLL_SETTLE_MS);
  };
  view.scrollDOM.addEventListener("scroll", onScroll, { passive: true });
  return {
    destroy() {
      view.scrollDOM.removeEventListener("scroll", onScroll);
      if (timer) clearTimeout(timer);
    },
  };
});

export function remoteCaretExtension(text: Y.Text, awareness: Awareness): Extension {
  return [
    layer({
      above: true,
      class: "cm-remoteCaretLayer",
      update: (u) => u.docChanged || u.viewportChanged || u.geometryChanged || u.transactions.some((tr) => tr.annotation(caretsChanged)),
      markers: (view) => caretMarkers(view, text, awareness),
    }),
    awarenessWatch(awareness),
    scrollFlag,
  ];
}
