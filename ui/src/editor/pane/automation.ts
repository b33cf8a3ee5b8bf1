// Handles for the end-to-end tests, present only while a WebDriver session
// controls the page: the open note's bridge and editor.
import { noteBridges } from "../../bridge";
import { currentEditor } from "./currentEditor";

declare global {
  // eslint-disable-next-line no-var
  var __CORVELLE_EDITOR_PANE__: Record<string, unknown> | undefined;
}

export function exposeEditorPaneAutomation(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  globalThis.__CORVELLE_EDITOR_PANE__ = {
    bridges: noteBridges,
    editor: currentEditor,
    text: () => currentEditor()?.state.doc.toString() ?? null,
    bridgeStats: () => {
      const b = noteBridges.currentBridge();
      return b ? { path: b.path, observed: b.updatesObserved, lastHash: b.lastHash, text: b.serialize() } : null;
    },
  };
}
