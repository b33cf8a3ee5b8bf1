// Editor handles for the end-to-end tests: mount a standalone editor over the
// page (with pieces left out by name, for measuring), reach its view, tell
// whether its parse is done, see which wikilinks it asked to open, and run the
// HTML sanitiser in the real engine.
import { syntaxTreeAvailable } from "@codemirror/language";
import type { EditorView } from "@codemirror/view";
import { makeAssetResolver } from "./pane/assetResolver";
import { sanitizeHtml } from "./sanitizeHtml";
import { mountStandaloneEditor, standalonePieceNames } from "./standaloneEditor";
import type { WikilinkTitle } from "./wikilinks/types";

let view: EditorView | null = null;
let host: HTMLElement | null = null;
const navigations: string[] = [];

function unmount(): void {
  view?.destroy();
  host?.remove();
  view = null;
  host = null;
}

function mount(
  doc: string,
  // `vault`: the folder the note "note.md" lies in, for its image and PDF links
  options: { titles?: WikilinkTitle[]; width?: number; height?: number; leaveOut?: string[]; vault?: string } = {},
): EditorView {
  unmount();
  navigations.length = 0;
  host = document.createElement("div");
  host.className = "e2e-editor-host";
  Object.assign(host.style, {
    position: "fixed",
    inset: "0 auto auto 0",
    width: `${options.width ?? 900}px`,
    height: `${options.height ?? 700}px`,
    zIndex: "10000",
    overflow: "hidden",
    background: "var(--bg-surface, #fff)",
  });
  document.body.appendChild(host);
  const titles = options.titles ?? [];
  view = mountStandaloneEditor(host, {
    doc,
    getTitles: () => titles,
    onNavigate: (target) => navigations.push(target),
    leaveOut: options.leaveOut,
    resolveAsset: options.vault ? makeAssetResolver(options.vault, "note.md") : undefined,
  });
  // the editor fills the host even without its theme, so every editor measured
  // scrolls inside the same box
  view.dom.style.height = "100%";
  view.focus();
  return view;
}

function sanitize(html: string): string {
  const div = document.createElement("div");
  sanitizeHtml(div, html, (t) => `resolved:${t}`);
  return div.innerHTML;
}

export const editorAutomation = {
  mount,
  unmount,
  view: () => view,
  // whether the editor's background parse has reached the end of the note
  parsed: () => !!view && syntaxTreeAvailable(view.state, view.state.doc.length),
  pieceNames: standalonePieceNames,
  navigations: () => [...navigations],
  sanitize,
};
