// The other members' carets in the real engine: the note editor's pieces
// bound to a Yjs text as the pane binds it, over a 2,000-line note, with 20
// remote clients whose carets move every 100 ms through awareness updates
// (the provider's path), or with none ("alone"). The same editor switches
// between the two, so that short turns of each fall on the machine's load
// alike. The driver types into it and the page times each keystroke to the
// next paint, tagged with who was there; the page scrolls it and times frames.
import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { yCollab } from "y-codemirror.next";
import { applyAwarenessUpdate, Awareness, encodeAwarenessUpdate, removeAwarenessStates } from "y-protocols/awareness";
import * as Y from "yjs";
import { editorPieces } from "../src/editor/editorPieces";
import { ownPresence } from "../src/presence/editorPresence";
import "../src/presence/presence.css";
import { remoteCaretExtension } from "../src/presence/remoteCarets";

interface Mounted {
  view: EditorView;
  host: HTMLElement;
  text: Y.Text;
  local: Awareness;
  remotes: Awareness[];
  timer: ReturnType<typeof setInterval> | null;
  tick: number;
  keystrokes: { carets: number[]; alone: number[] };
}

let mounted: Mounted | null = null;

export function caretNote(lines: number): string {
  const out: string[] = [];
  for (let i = 0; i < lines; i++) {
    if (i % 40 === 0) out.push(`## Section ${i / 40}`);
    else out.push(i % 3 ? `Line ${i} of prose with **bold**, a [[Link ${i}]] and \`code\`.` : `- item ${i} in a list`);
  }
  return out.join("\n");
}

function unmountCarets(): void {
  if (!mounted) return;
  if (mounted.timer) clearInterval(mounted.timer);
  mounted.view.destroy();
  mounted.host.remove();
  mounted.local.destroy();
  for (const r of mounted.remotes) r.destroy();
  mounted = null;
}

// Moves every remote caret a character on, each on its own line around the
// middle of the note (where the typing and the scrolling happen), and hands
// the updates to the note's awareness as a provider would. The lines come
// from the editor's document, which is the text's, so that finding them
// costs next to nothing beside the awareness work being measured.
function moveCarets(view: EditorView, text: Y.Text, local: Awareness, remotes: Awareness[], tick: number): void {
  const doc = view.state.doc;
  const middle = Math.floor(doc.lines / 2) + 1;
  remotes.forEach((remote, i) => {
    const line = doc.line(Math.max(1, Math.min(doc.lines, middle - remotes.length + 2 * i)));
    const at = line.from + ((tick + i) % Math.max(1, line.length));
    const pos = Y.createRelativePositionFromTypeIndex(text, at);
    remote.setLocalStateField("cursor", { anchor: Y.relativePositionToJSON(pos), head: Y.relativePositionToJSON(pos) });
    applyAwarenessUpdate(local, encodeAwarenessUpdate(remote, [remote.clientID]), "remote");
  });
}

// Mounts the note with `clients` remote members, who are away until
// `setPeers(true)`.
function mountCarets(lines: number, clients: number): boolean {
  unmountCarets();
  const doc = new Y.Doc();
  const text = doc.getText("content");
  text.insert(0, caretNote(lines));
  const local = new Awareness(doc);
  local.setLocalStateField("user", { id: "me", name: "Me", color: "#6366f1" });
  const remotes = Array.from({ length: clients }, (_, i) => {
    const r = new Awareness(new Y.Doc());
    r.setLocalStateField("user", { id: `u${i}`, name: `Member ${i}`, color: "#0ea5e9" });
    return r;
  });
  const host = document.createElement("div");
  host.className = "e2e-editor-host";
  Object.assign(host.style, { position: "fixed", inset: "0 auto auto 0", width: "1100px", height: "900px", zIndex: "10000", overflow: "hidden", background: "#fff" });
  document.body.appendChild(host);
  const pieces = editorPieces({ links: { getTitles: () => [], onNavigate: () => {} }, history: false }).map(([, ext]) => ext);
  const view = new EditorView({
    state: EditorState.create({
      doc: text.toString(),
      extensions: [yCollab(text, null), ...pieces, ownPresence(text, local), remoteCaretExtension(text, local)],
    }),
    parent: host,
  });
  view.dom.style.height = "100%";
  const keystrokes = { carets: [] as number[], alone: [] as number[] };
  view.contentDOM.addEventListener(
    "beforeinput",
    (e) => {
      const t0 = e.timeStamp;
      const into = mounted?.timer ? keystrokes.carets : keystrokes.alone;
      requestAnimationFrame(() => {
        const ch = new MessageChannel();
        ch.port1.onmessage = () => into.push(performance.now() - t0);
        ch.port2.postMessage(0);
      });
    },
    true,
  );
  mounted = { view, host, text, local, remotes, timer: null, tick: 0, keystrokes };
  return true;
}

// Brings the remote members in (their carets moving every 100 ms from now)
// or sends them away, as a provider does when they leave.
function setPeers(on: boolean): boolean {
  const m = mounted!;
  if (on && !m.timer && m.remotes.length) {
    moveCarets(m.view, m.text, m.local, m.remotes, m.tick);
    m.timer = setInterval(() => moveCarets(m.view, m.text, m.local, m.remotes, ++m.tick), 100);
  } else if (!on && m.timer) {
    clearInterval(m.timer);
    m.timer = null;
    removeAwarenessStates(m.local, m.remotes.map((r) => r.clientID), "remote");
  }
  return true;
}

// Puts the caret in the middle of the note, in view, and focuses the editor.
function focusMiddle(): boolean {
  const view = mounted!.view;
  const line = view.state.doc.line(Math.ceil(view.state.doc.lines / 2));
  view.dispatch({ selection: { anchor: line.to }, scrollIntoView: true });
  view.focus();
  mounted!.keystrokes.carets.length = 0;
  mounted!.keystrokes.alone.length = 0;
  return true;
}

// Scrolls the editor `frames` frames, `step` pixels a frame, from `from`
// pixels above the carets' lines, and gives each frame's time; the carets
// keep moving meanwhile.
async function scrollFrames(frames: number, step: number, from: number): Promise<number[]> {
  const view = mounted!.view;
  const scroller = view.scrollDOM;
  const middle = view.state.doc.line(Math.ceil(view.state.doc.lines / 2));
  scroller.scrollTop = Math.max(0, view.lineBlockAt(middle.from).top - from);
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const times: number[] = [];
  let last = performance.now();
  for (let i = 0; i < frames; i++) {
    scroller.scrollTop += step;
    await new Promise<void>((r) => requestAnimationFrame(() => r()));
    const now = performance.now();
    times.push(now - last);
    last = now;
  }
  return times;
}

export const caretBench = {
  mount: mountCarets,
  unmount: unmountCarets,
  setPeers,
  focusMiddle,
  keystrokes: () => ({ carets: [...(mounted?.keystrokes.carets ?? [])], alone: [...(mounted?.keystrokes.alone ?? [])] }),
  drawnCarets: () => mounted?.view.dom.querySelectorAll(".cm-remoteCaret").length ?? 0,
  scrollFrames,
};
