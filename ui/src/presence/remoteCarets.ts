// The other members' carets inside the editor: one marker per client with a
// resolvable caret, drawn in a layer above the text and moved in place.
import { Annotation, type Extension } from "@codemirror/state";
import { EditorView, layer, ViewPlugin, type LayerMarker } from "@codemirror/view";
import type { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { hexColourOr } from "../components/presence";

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

type Head = { clientId: number; pos: number; color: string; name: string };

// One client's caret head in `text`, or null when it has none there.
function headOf(text: Y.Text, doc: Y.Doc, clientId: number, state: Record<string, unknown> | null | undefined): Head | null {
  const cursor = state?.cursor as { head?: unknown } | null | undefined;
  if (!cursor || cursor.head == null) return null;
  let abs: Y.AbsolutePosition | null = null;
  try {
    abs = Y.createAbsolutePositionFromRelativePosition(Y.createRelativePositionFromJSON(cursor.head), doc);
  } catch {
    abs = null;
  }
  if (!abs || abs.type !== text) return null;
  const user = state?.user as { color?: unknown; name?: unknown } | null | undefined;
  const name = typeof user?.name === "string" && user.name !== "" ? user.name : "Someone";
  return { clientId, pos: Math.min(abs.index, text.length), color: hexColourOr(user?.color, DEFAULT_CARET_COLOR), name };
}

// The caret heads of the other clients that resolve inside `text`, as
// document positions with their colour and name, sorted by client id.
export function remoteHeads(text: Y.Text, states: Map<number, Record<string, unknown> | null | undefined>, ownClient: number) {
  const doc = text.doc;
  const heads: Head[] = [];
  if (!doc) return heads;
  for (const [clientId, state] of states) {
    if (clientId === ownClient) continue;
    const head = headOf(text, doc, clientId, state);
    if (head) heads.push(head);
  }
  return heads.sort((a, b) => a.clientId - b.clientId);
}

// What of a client's state shows in its marker; a change elsewhere in the
// state (its line, a ping, its status) redraws nothing.
export function drawnPart(state: Record<string, unknown> | null | undefined): string {
  if (!state) return "";
  const cursor = state.cursor as { head?: unknown } | null | undefined;
  const user = state.user as { color?: unknown; name?: unknown } | null | undefined;
  return JSON.stringify([cursor?.head ?? null, user?.name ?? null, user?.color ?? null]);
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

// Places an element for `m`: colour, height, position and flip; given the
// marker it showed before, writes only what changed, so a caret that moves
// costs one transform and leaves its style alone.
function place(dom: HTMLElement, m: CaretMarkerData, prev?: CaretMarkerData) {
  if (!prev || prev.color !== m.color) dom.style.setProperty("--rc", m.color);
  if (!prev || prev.height !== m.height) dom.style.height = `${m.height}px`;
  if (!prev || prev.left !== m.left || prev.top !== m.top) dom.style.transform = `translate(${m.left}px, ${m.top}px)`;
  if (!prev || prev.flip !== m.flip) dom.classList.toggle("flip", m.flip);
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
    place(dom, this.data, prev.data);
    return true;
  }
}

// Resolved heads by client, for as long as neither the client's state nor
// the document changed: a scroll or a geometry change re-resolves nothing.
type HeadMemo = Map<number, { state: unknown; doc: unknown; head: Head | null }>;

function caretMarkers(view: EditorView, text: Y.Text, awareness: Awareness, memo: HeadMemo): RemoteCaretMarker[] {
  const doc = text.doc;
  if (!doc) return [];
  const states = awareness.getStates() as Map<number, Record<string, unknown> | null | undefined>;
  const heads: Head[] = [];
  for (const [clientId, state] of states) {
    if (clientId === awareness.clientID) continue;
    let known = memo.get(clientId);
    if (!known || known.state !== state || known.doc !== view.state.doc) {
      known = { state, doc: view.state.doc, head: headOf(text, doc, clientId, state) };
      memo.set(clientId, known);
    }
    if (known.head) heads.push(known.head);
  }
  for (const clientId of memo.keys()) if (!states.has(clientId)) memo.delete(clientId);
  if (heads.length === 0) return [];
  heads.sort((a, b) => a.clientId - b.clientId);
  // a caret outside the drawn part of the note has no line to measure: no layout read for it
  const { from, to } = view.viewport;
  let base: { left: number; top: number } | null = null;
  const out: RemoteCaretMarker[] = [];
  for (const head of heads) {
    if (head.pos > view.state.doc.length || head.pos < from || head.pos > to) continue;
    if (!base) {
      const box = view.scrollDOM.getBoundingClientRect();
      base = { left: box.left - view.scrollDOM.scrollLeft, top: box.top - view.scrollDOM.scrollTop };
    }
    const rect = view.coordsAtPos(head.pos);
    if (rect) out.push(new RemoteCaretMarker(markerAt(head, rect, base)));
  }
  return out;
}

// Tells the editor when what another client shows changed, so the layer
// redraws: one marked transaction a frame however many changes arrived (20
// members moving their carets would otherwise send the whole editor through
// hundreds of updates a second), and none for changes that show nothing.
function awarenessWatch(awareness: Awareness) {
  return ViewPlugin.define((view) => {
    let frame: number | null = null;
    const shown = new Map<number, string>();
    const mark = () => {
      frame = null;
      view.dispatch({ annotations: caretsChanged.of(true) });
    };
    const onChange = ({ added, updated, removed }: { added: number[]; updated: number[]; removed: number[] }) => {
      const own = awareness.clientID;
      const states = awareness.getStates() as Map<number, Record<string, unknown> | null | undefined>;
      let changed = false;
      for (const ids of [added, updated, removed]) {
        for (const id of ids) {
          if (id === own) continue;
          const part = drawnPart(states.get(id));
          if ((shown.get(id) ?? "") === part) continue;
          if (part === "") shown.delete(id);
          else shown.set(id, part);
          changed = true;
        }
      }
      if (frame !== null || !changed) return;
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
  const memo: HeadMemo = new Map();
  return [
    layer({
      above: true,
      class: "cm-remoteCaretLayer",
      update: (u) => u.docChanged || u.viewportChanged || u.geometryChanged || u.transactions.some((tr) => tr.annotation(caretsChanged)),
      markers: (view) => caretMarkers(view, text, awareness, memo),
    }),
    awarenessWatch(awareness),
    scrollFlag,
  ];
}
