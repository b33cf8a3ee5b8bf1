// The first editor of a session is slow to show: the engine compiles the
// editor's, the parser's and the shared document's code, and draws its glyphs,
// images and widgets for the first time. A long note opened first would pay
// all of that while the user waits. Once a vault is open and the page is idle,
// an editor built like the pane's (a shared document, the same pieces) draws a
// short note of every kind of block once, out of sight and out of reach, and
// is taken away again; the user's first note then opens like any later one.
import { EditorView } from "@codemirror/view";
import { yCollab } from "y-codemirror.next";
import { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { bytesToBase64 } from "../../commands/bytes";
import { createEditorState, readOnlyExtensions } from "./extensions";

const PIXEL = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// Every block and inline kind the live preview draws, over a thousand lines:
// the engine compiles a path fully only once it has run often, and a long
// note's parse and line heights take paths a short one does not.
export function warmupNote(): string {
  const lines = ["# Note", ""];
  for (let s = 0; s < 30; s++) {
    lines.push(`## Section ${s}`, "", `![figure ${s}](${PIXEL})`, "");
    lines.push("| Name | Value |", "| --- | --- |", `| a${s} | [[Table ${s}]] |`, "");
    lines.push(`<div class="callout"><b>Block ${s}</b> with <i>markup</i> and <a href="https://example.org">a link</a></div>`, "");
    lines.push("- item with **bold** and *italic*", "- [ ] a task with `code`", "1. first", "");
    for (let i = 0; i < 6; i++) {
      lines.push(`Paragraph ${i} links to [[Note ${i}|note ${i}]] with *emphasis*, a \`code span\` and a [site](https://example.org/${i}).`, "");
    }
    lines.push("> a quote with ***both***", "", "```js", "const x = 1;", "```", "");
  }
  return lines.join("\n");
}

// set once the warm editor has been drawn; the note-open benchmark reads it
export const WARMED_MARK = "editor-warmed";

const afterPaint = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));

// Draws the note once and removes every trace: a shadow root keeps the editor
// out of the page's queries, and an opaque cover in the page's background
// colour, under the layout, keeps what is drawn unchanged.
export async function warmEditor(parent: HTMLElement = document.body): Promise<void> {
  const doc = new Y.Doc();
  const text = doc.getText("content");
  // the page's first document update: encoded for the core as a seeding one is
  doc.on("update", (u: Uint8Array) => void bytesToBase64(u));
  doc.transact(() => text.insert(0, warmupNote()));
  const awareness = new Awareness(doc);
  const undoManager = new Y.UndoManager(text);
  const host = document.createElement("div");
  host.setAttribute("aria-hidden", "true");
  host.setAttribute("inert", "");
  host.style.cssText = "position:fixed;left:0;top:0;width:900px;height:700px;z-index:-1;overflow:hidden;pointer-events:none;contain:strict";
  parent.appendChild(host);
  let view: EditorView | null = null;
  try {
    const root = host.attachShadow({ mode: "open" });
    const frame = document.createElement("div");
    frame.style.cssText = "position:absolute;inset:0";
    const cover = document.createElement("div");
    cover.style.cssText = "position:absolute;inset:0;background:var(--bg-app)";
    root.append(frame, cover);
    const state = createEditorState({
      doc: text.toString(),
      collab: true,
      getTitles: () => [],
      onNavigate: () => {},
      extraExtensions: [yCollab(text, awareness, { undoManager }), readOnlyExtensions(true)],
    });
    view = new EditorView({ state, parent: frame, root });
    await afterPaint();
    if (typeof performance !== "undefined" && typeof performance.mark === "function") performance.mark(WARMED_MARK);
  } finally {
    view?.destroy();
    host.remove();
    undoManager.destroy();
    awareness.destroy();
    doc.destroy();
  }
}

export interface WarmupDeps {
  // resolves when the page has nothing more urgent to do
  idle(): Promise<void>;
  // an editor is on screen or a note is on its way there: the session pays
  // its first editor now, and drawing another beside it would only delay it
  editorShown(): boolean;
  warm(): Promise<void>;
}

// Whether the user has a note open or opening, from the store's fields.
export function noteAsked(s: { openingNotePath: string | null; openNote: unknown }): boolean {
  return s.openingNotePath !== null || s.openNote !== null;
}

// Warms once per page, when first asked (a vault has opened).
export function editorWarmup(deps: WarmupDeps): () => Promise<void> {
  let started: Promise<void> | null = null;
  return () =>
    (started ??= (async () => {
      await deps.idle();
      if (deps.editorShown()) return;
      await deps.warm();
    })().catch((e) => console.warn("[editor] warming the editor failed", e)));
}

// Idle when the page's work of the last moment is done; the engine may not
// offer idle callbacks, a short timer stands in.
export function pageIdle(): Promise<void> {
  const g = globalThis as { requestIdleCallback?: (cb: () => void, o?: { timeout: number }) => number };
  return new Promise((resolve) => {
    if (g.requestIdleCallback) g.requestIdleCallback(() => resolve(), { timeout: 2000 });
    else setTimeout(resolve, 300);
  });
}
